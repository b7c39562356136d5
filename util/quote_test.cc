#include "util/quote.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct QuoteCase {
  std::string in;
  std::string want;
};

TEST(Quote, EscapesWhatAnOperatorCannotSee) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"yes", R"("yes")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"是", "\"是\""},                          // printable UTF-8 stays as it is
      {"é€😀", "\"é€😀\""},
      {"\xc2\x80\xc2\x9f", R"("\u0080\u009f")"},  // C1 controls
      {"\xc2\xa0\xc2\xad", R"("\u00a0\u00ad")"},  // no-break space, soft hyphen
      {"\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8f", R"("\u1680\u2000\u200f")"},
      {"\xe2\x80\xa8\xe2\x80\xaf\xe2\x81\x9f\xe2\x81\xa4", R"("\u2028\u202f\u205f\u2064")"},
      {"\xe3\x80\x80\xee\x80\x80\xef\xa3\xbf\xef\xbb\xbf", R"("\u3000\ue000\uf8ff\ufeff")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},      // the last rune, a noncharacter
      {"\xe4\xb8\xad\xf0\x9f\x98\x80", "\"\xe4\xb8\xad\xf0\x9f\x98\x80\""},  // U+4E2D, U+1F600 kept
      {"e\xcc\x81\xef\xbf\xbd", "\"e\xcc\x81\xef\xbf\xbd\""},  // a combining mark, U+FFFD itself
      {"\xf0\x9e\x93\x90\xf0\x93\x90\xb9", "\"\xf0\x9e\x93\x90\\U00013439\""},  // new in 15.0: a letter, a format character
      {"\xff", R"("\xff")"},
      {"\xc3", R"("\xc3")"},                      // truncated sequence
      {"\xe6\x98", R"("\xe6\x98")"},
      {"\xe6\x98x", R"("\xe6\x98x")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},              // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},      // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\x80z", R"("\x80z")"},                    // lone continuation byte

      // Former bugs: a hand-picked list of unprintable runes let these through raw.
      {"\xcd\xb8", R"("\u0378")"},                // unassigned
      {"\xe2\x81\xa5\xe2\x81\xa6", R"("\u2065\u2066")"},  // unassigned, then a format character
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},      // a format character above U+FFFF
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

// QuoteIfNeeded quotes only where the quotes change something, so a plain name stays plain.
// A report field keeps a quote or backslash as it is: only a rune that would
// not show as itself quotes it, so printable text prints byte for byte.
TEST(QuoteIf, QuotesOnlyWhatWouldNotShowAsItself) {
  const struct {
    std::string in;
    std::string if_needed;
    std::string if_unprintable;
  } cases[] = {
      {"logs/2023-05-17", "logs/2023-05-17", "logs/2023-05-17"},
      {"日志 目录", "日志 目录", "日志 目录"},
      {"", "", ""},
      {"a\nb", R"("a\nb")", R"("a\nb")"},
      {"say \"x\"", R"("say \"x\"")", "say \"x\""},  // a quote or backslash would misread as quoting
      {"back\\slash", R"("back\\slash")", "back\\slash"},
      {"\xff", R"("\xff")", R"("\xff")"},
      {"\"\x1b[2J\"", R"("\"\x1b[2J\"")", R"("\"\x1b[2J\"")"},  // once quoted, a quote is escaped
      {"x\x7f\xc2\x9b", R"("x\x7f\u009b")", R"("x\x7f\u009b")"},      // DEL, a C1 control
      {"\xef\xbf\xbd", "\xef\xbf\xbd", "\xef\xbf\xbd"},              // U+FFFD is printable
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteIfNeeded(c.in), c.if_needed) << c.if_needed;
    EXPECT_EQ(QuoteIfUnprintable(c.in), c.if_unprintable) << c.if_unprintable;
  }
}

}  // namespace
}  // namespace qv
