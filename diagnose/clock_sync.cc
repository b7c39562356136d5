#include "diagnose/clock_sync.h"

#include <sys/timex.h>

namespace qv::diagnose {

ClockSync SystemClockSync() {
  struct timex state {};  // modes 0: read only
  int clock = adjtimex(&state);
  if (clock == -1) return ClockSync::kUnknown;
  // TIME_ERROR is also what the kernel says while STA_UNSYNC is set: nothing
  // (an NTP daemon, chrony, timesyncd) has told it the clock is disciplined.
  if (clock == TIME_ERROR || (state.status & STA_UNSYNC) != 0) return ClockSync::kNotSynchronised;
  return ClockSync::kSynchronised;
}

}  // namespace qv::diagnose
