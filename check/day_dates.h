// Which day directories are calendar dates, read and ordered as dates: what
// diagnose and the metrics count as the logs' days (the check's text counts every directory).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::check {

// The date a day directory's name gives: "YYYY-MM-DD", "YYYYMMDD" or
// "YYYY-M-D"; none for any other name or a date no calendar has (2023-02-30).
std::optional<std::chrono::year_month_day> DateOfDay(std::string_view name);

// The start of that date in local time, in Unix time; none where the name is no date.
std::optional<int64_t> DayStart(std::string_view name);

// The day directories a walk read, seen as dates.
struct DatedDays {
  int64_t present = 0;   // those named as dates
  std::string newest;    // the name of the newest by date; empty where none is
  std::optional<int64_t> newest_start;            // its start, as DayStart gives it
  std::vector<std::string> not_dates;             // the others, in byte order
};

// read: every day directory's name, as the walk read them.
DatedDays DateDays(const std::vector<std::string>& read);

}  // namespace qv::check
