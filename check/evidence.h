// What the logs say of each problem of the catalogue over the whole walk:
// since when, until when, on how many days, where first, and the endpoints its
// lines name. Gathered once per run from the walk's days, for every writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/day_dates.h"
#include "check/recipes.h"
#include "check/walk.h"

namespace qv::check {

// Where a problem was first seen on one day (-v shows each day's).
struct DayPosition {
  std::string day;   // empty in the database layout
  std::string file;  // under the log directory
  int64_t line = 0;
  int64_t lines = 0;  // lines holding it that day
  int64_t files = 0;
};

// One problem of the catalogue; days_seen 0 where the logs never hold it.
struct Evidence {
  const Recipe* recipe = nullptr;
  std::string first_day;  // the oldest day (by date) it was seen on; empty in the database layout
  std::string last_day;   // the newest
  int64_t days_seen = 0;
  int64_t days_present = 0;  // the day directories the walk read that are named as dates
  int64_t lines = 0;
  int64_t files = 0;
  DayPosition first;           // its first line on its oldest day
  bool on_newest_day = false;  // seen on the newest day the logs have (always, in the database layout)
  std::vector<DayPosition> days;  // newest (by date) first
  NamedEndpoints endpoints;       // over every day, newest first
  // Dated layout only: the starts (local time, in Unix time) of the oldest and
  // the newest of its days named as dates; none where no day of it is.
  std::optional<int64_t> first_seen;
  std::optional<int64_t> last_seen;
};

// One entry per recipe of catalogue, in its order, from report's days (as the
// walk of agent_path found them; single_file: the database layout, which has
// no dated days). In the dated layout only days named as dates count
// (DateDays), first, last and newest by date. A finding's recipe must lie in catalogue.
std::vector<Evidence> GatherEvidence(const Report& report, std::string_view agent_path, bool single_file,
                                     const RecipeList& catalogue);

}  // namespace qv::check
