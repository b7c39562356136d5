// The source type a run is for (-t): one of the kinds the client knows, or any
// other text, kept byte for byte for the messages and reports that name it.
#pragma once

#include <string>
#include <string_view>

namespace qv {

enum class SourceKind { kFile, kVm, kDb, kOther };

struct SourceType {
  SourceKind kind = SourceKind::kFile;
  std::string other;  // the text given, for kOther only
};

// The type text names, compared exactly: "VM" or "vm " is another type.
SourceType ParseSourceType(std::string_view text);

// The text the type was parsed from.
std::string_view SourceTypeName(const SourceType& type);

}  // namespace qv
