// Filling a text's named holes: in the pattern's order whatever the values'
// order, values taken as they are, and a hole without a value refused.
#include "util/fill.h"

#include <gtest/gtest.h>

#include "util/error.h"

namespace qv {
namespace {

TEST(Fill, HolesInThePatternsOrder) {
  const struct {
    std::string_view pattern;
    std::string expected;
  } cases[] = {
      {"在{day}，检测到如下问题：", "在2023-05-17，检测到如下问题："},
      {"{path}: on {day}", "/logs/{day}: on 2023-05-17"},  // a value is never read as a pattern
      {"{day}{day}{path}", "2023-05-172023-05-17/logs/{day}"},
      {"no holes, a lone { brace", "no holes, a lone { brace"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fill(c.pattern, {{"path", "/logs/{day}"}, {"day", "2023-05-17"}}), c.expected) << c.pattern;
  }
  EXPECT_THROW(Fill("on {dya}", {{"day", "x"}}), InternalError);
}

TEST(Grouped, DigitsInThrees) {
  const struct {
    int64_t n;
    const char* expected;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {5214, "5,214"}, {1234567, "1,234,567"}, {-1234, "-1,234"}};
  for (const auto& c : cases) EXPECT_EQ(Grouped(c.n), c.expected) << c.n;
}

}  // namespace
}  // namespace qv
