// A status line on standard error while a long run goes on, for an operator at
// a terminal: drawn once the run has gone on for 0.5 s, redrawn at most ten
// times a second; the terminal takes it off before anything else is written.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check/walk.h"

namespace qv {

// Whether standard error is a terminal a status line can be redrawn on: it is
// one, and TERM is set and not "dumb".
bool StderrTakesProgress();

class ProgressLine {
 public:
  // Off, it never reads the clock nor writes a byte.
  explicit ProgressLine(bool on) : on_(on) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool on() const { return on_; }

  // The walk so far; its first call starts the clock.
  void Walk(const check::WalkProgress& progress);

  // The network tests so far; its first call starts the clock.
  void Tests(size_t done, size_t total);

 private:
  using Clock = std::chrono::steady_clock;

  // Whether the time has come to draw; starts the clock on the first call.
  bool Due(Clock::time_point now);
  // text fitted to the terminal's width.
  void Draw(const std::string& text, Clock::time_point now);

  bool on_;
  std::optional<Clock::time_point> start_;
  Clock::time_point drawn_at_;
};

// "2023-05-17: 1,234 files, 3.1 GiB, 412 MiB/s"; without the day in the
// single-file layout. A day that would not show as itself is quoted. Fitted
// to columns as FitToWidth fits: the counts are what the line is for, so a
// day too long to leave room for them is cut first, ending in "...".
std::string WalkLine(std::string_view day, int64_t files, int64_t bytes, double seconds, size_t columns);

// "5 of 8 tests done".
std::string TestsLine(size_t done, size_t total);

// text cut to at most columns - 1 columns (the last one would wrap on some
// terminals), counting each character outside ASCII as two.
std::string FitToWidth(std::string text, size_t columns);

}  // namespace qv
