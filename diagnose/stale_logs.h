// Whether the client has stopped writing the logs diagnose reads: a newest
// day long past, or agent.log long unwritten. Such logs cannot show a problem as ongoing.
#pragma once

#include <cstdint>
#include <optional>

#include "check/check.h"

namespace qv::diagnose {

// Logs older than this many days are stale.
inline constexpr int64_t kStaleAfterDays = 7;

// How old the logs are: in the dated layout the newest day named as a date,
// in whole calendar days before today; in the database layout agent.log's
// last write, in whole days of 86400 s.
struct StaleLogs {
  int64_t days = 0;
  bool single_file = false;
};

// When the logs were last written, in Unix time: the modification time of the
// newest dated day's directory, or of agent.log; none where there is none or it cannot be read.
std::optional<int64_t> LastWritten(const check::CheckResult& check);

// The logs' age at now (Unix time, dated in local time) where it is past
// kStaleAfterDays, else none. A dated day written (its directory modified)
// within that many days is not stale, whatever its name says: the client
// still writes there (a copied tree, or a clock far off). written: as
// LastWritten gives it.
std::optional<StaleLogs> StaleLogsAt(const check::CheckResult& check, std::optional<int64_t> written, int64_t now);

}  // namespace qv::diagnose
