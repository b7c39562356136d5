// What the logs say of each problem over the whole walk: since when, until
// when, on how many days, where first, and the endpoints its lines name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/check.h"

namespace qv::diagnose {

// Where a problem was first seen on one day (-v shows each day's).
struct DayPosition {
  std::string day;   // empty in the database layout
  std::string file;  // under the log directory
  int64_t line = 0;
  int64_t lines = 0;  // lines holding it that day
  int64_t files = 0;
};

struct Evidence {
  const check::Recipe* recipe = nullptr;
  std::string first_day;  // the oldest day it was seen on; empty in the database layout
  std::string last_day;   // the newest
  int64_t days_seen = 0;
  int64_t days_present = 0;  // the day directories the walk read
  int64_t lines = 0;
  int64_t files = 0;
  DayPosition first;           // its first line on its oldest day
  bool on_newest_day = false;  // seen on the newest day the logs have (always, in the database layout)
  std::vector<DayPosition> days;  // newest first
  check::NamedEndpoints endpoints;  // over every day, newest first
};

// Each problem the walk found, in catalogue order.
std::vector<Evidence> GatherEvidence(const check::CheckResult& check);

}  // namespace qv::diagnose
