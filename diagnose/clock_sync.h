// Whether the system clock is kept synchronised now, as the kernel tells
// without any traffic: the one live fact a clock-skew problem can have.
#pragma once

#include <cstdint>

namespace qv::diagnose {

enum class ClockSync { kSynchronised, kNotSynchronised, kUnknown };

// The kernel's clock state read with adjtimex (nothing is changed); kUnknown
// where the call is refused or not there.
ClockSync SystemClockSync();

// All adjtimex tells of the clock, for a reader: its state, and the offset
// the kernel is still correcting and its error bounds where the call answered.
struct ClockState {
  ClockSync sync = ClockSync::kUnknown;
  int error = 0;                   // the errno of a refused call; the numbers below hold only where 0
  int64_t offset_ns = 0;           // what the kernel's discipline has yet to slew away
  int64_t max_error_us = 0;        // its bound on the clock's error
  int64_t estimated_error_us = 0;  // its estimate of the clock's error
};
ClockState SystemClockState();

}  // namespace qv::diagnose
