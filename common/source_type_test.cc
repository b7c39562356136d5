// -t as the actions see it: the client's kinds by their exact names, and any
// other text kept as given, for the messages that print it back.
#include "common/source_type.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(SourceType, KnownNamesExactlyAndOtherTextAsGiven) {
  const struct {
    const char* name;
    std::string text;
    SourceKind want;
  } cases[] = {
      {"file", "file", SourceKind::kFile},
      {"vm", "vm", SourceKind::kVm},
      {"db", "db", SourceKind::kDb},
      {"upper case", "VM", SourceKind::kOther},
      {"mixed case", "Db", SourceKind::kOther},
      {"empty", "", SourceKind::kOther},
      {"trailing space", "vm ", SourceKind::kOther},
      {"prefix of a name", "fil", SourceKind::kOther},
      {"a name and more", "dbx", SourceKind::kOther},
      {"unknown word", "xyz", SourceKind::kOther},
      {"bytes that are not UTF-8", "d\xff\xfe" "b", SourceKind::kOther},
      {"a NUL inside", std::string("vm\0db", 5), SourceKind::kOther},
  };
  for (const auto& c : cases) {
    SourceType type = ParseSourceType(c.text);
    EXPECT_EQ(type.kind, c.want) << c.name;
    EXPECT_EQ(SourceTypeName(type), c.text) << c.name;
  }
}

}  // namespace
}  // namespace qv
