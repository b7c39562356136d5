#include "diagnose/clock_sync.h"

#include <sys/timex.h>

#include <cerrno>

namespace qv::diagnose {

ClockSync SystemClockSync() { return SystemClockState().sync; }

ClockState SystemClockState() {
  struct timex state {};  // modes 0: read only
  int clock = adjtimex(&state);
  if (clock == -1) return {ClockSync::kUnknown, errno, 0, 0, 0};
  ClockState read;
  // TIME_ERROR is also what the kernel says while STA_UNSYNC is set: nothing
  // (an NTP daemon, chrony, timesyncd) has told it the clock is disciplined.
  read.sync = clock == TIME_ERROR || (state.status & STA_UNSYNC) != 0 ? ClockSync::kNotSynchronised
                                                                       : ClockSync::kSynchronised;
  read.offset_ns = (state.status & STA_NANO) != 0 ? state.offset : static_cast<int64_t>(state.offset) * 1000;
  read.max_error_us = state.maxerror;
  read.estimated_error_us = state.esterror;
  return read;
}

}  // namespace qv::diagnose
