// The status line's words: a walk's day and counts and a window's tests, cut
// to the terminal's width; where and when it shows is pinned end to end, in
// e2e/output/progress_test.cc.
#include "output/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qv {
namespace {

TEST(Progress, Words) {
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {WalkLine("2023-05-17", 1234, int64_t{3174} << 20, 8.0, 80), "2023-05-17: 1,234 files, 3.1 GiB, 397 MiB/s"},
      {WalkLine("2023-05-17", 1, 512, 0.5, 80), "2023-05-17: 1 file, 512 B, 1.0 KiB/s"},
      {WalkLine("", 1, 1000 << 20, 1.0, 80), "1 file, 1.0 GiB, 1.0 GiB/s"},  // the single-file layout: no day
      {WalkLine("d", 1234567, 99 << 10, 2.0, 80), "d: 1,234,567 files, 99.0 KiB, 49.5 KiB/s"},
      // A day that would move the cursor or end the line is shown quoted.
      {WalkLine("a\nb\x1b[2J", 0, 0, 1.0, 80), "\"a\\nb\\x1b[2J\": 0 files, 0 B, 0 B/s"},
      // A long day gives way to the counts: cut, and marked so; a day that
      // fits exactly is whole; with no room even for a cut day, the counts alone.
      {WalkLine(std::string(200, 'd'), 3, 512, 1.0, 40), std::string(11, 'd') + "...: 3 files, 512 B, 512 B/s"},
      {WalkLine(std::string(14, 'd'), 3, 512, 1.0, 40), std::string(14, 'd') + ": 3 files, 512 B, 512 B/s"},
      {WalkLine(std::string(15, 'd'), 3, 512, 1.0, 40), std::string(11, 'd') + "...: 3 files, 512 B, 512 B/s"},
      {WalkLine("日志日志日志日志日志日志", 3, 512, 1.0, 40), "日志日志日...: 3 files, 512 B, 512 B/s"},
      {WalkLine(std::string(200, 'd'), 3, 512, 1.0, 30), "d...: 3 files, 512 B, 512 B/s"},
      {WalkLine(std::string(200, 'd'), 3, 512, 1.0, 29), "3 files, 512 B, 512 B/s"},
      {WalkLine(std::string(200, 'd'), 3, 512, 1.0, 10), "3 files, "},
      {WalkLine("", 3, 512, 1.0, 10), "3 files, "},
      {TestsLine(0, 8), "0 of 8 tests done"},
      {TestsLine(1, 1), "1 of 1 test done"},
      // One column is left free; a character outside ASCII takes two.
      {FitToWidth("abcdef", 5), "abcd"},
      {FitToWidth("abc", 80), "abc"},
      {FitToWidth("日志日志", 6), "日志"},
      {FitToWidth("a日志", 5), "a日"},
      {FitToWidth("abc", 0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

}  // namespace
}  // namespace qv
