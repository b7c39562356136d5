// Whether the system clock is kept synchronised now, as the kernel tells
// without any traffic: the one live fact a clock-skew problem can have.
#pragma once

namespace qv::diagnose {

enum class ClockSync { kSynchronised, kNotSynchronised, kUnknown };

// The kernel's clock state read with adjtimex (nothing is changed); kUnknown
// where the call is refused or not there.
ClockSync SystemClockSync();

}  // namespace qv::diagnose
