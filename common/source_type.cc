#include "common/source_type.h"

namespace qv {
namespace {

// The -t text of a kind the client knows; empty for kOther.
std::string_view KnownName(SourceKind kind) {
  switch (kind) {
    case SourceKind::kFile: return "file";
    case SourceKind::kVm: return "vm";
    case SourceKind::kDb: return "db";
    case SourceKind::kOther: break;
  }
  return "";
}

}  // namespace

SourceType ParseSourceType(std::string_view text) {
  for (SourceKind kind : {SourceKind::kFile, SourceKind::kVm, SourceKind::kDb}) {
    if (text == KnownName(kind)) return {kind, {}};
  }
  return {SourceKind::kOther, std::string(text)};
}

std::string_view SourceTypeName(const SourceType& type) {
  return type.kind == SourceKind::kOther ? std::string_view(type.other) : KnownName(type.kind);
}

}  // namespace qv
