/*
 * Turns day directory names into calendar dates, and a list of them into a count, the newest day
 * and the leftovers. DateOfDay checks a name's shape first and the calendar second. DateDays
 * compares the dates it gives, and at the end has DayStart parse the winning name again for its
 * local midnight, which depends on the process's time zone.
 */
#include "check/day_dates.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace qv::check {
namespace {

// count digits of text from at, all digits.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  const char* first = text.data() + at;
  // from_chars alone would take "-5", and would read "5x" as 5 without an error.
  for (size_t k = 0; k < count; ++k) {
    if (first[k] < '0' || first[k] > '9') return false;
  }
  return std::from_chars(first, first + count, value).ec == std::errc();
}

}  // namespace

std::optional<std::chrono::year_month_day> DateOfDay(std::string_view name) {
  int year = 0, month = 0, day = 0;
  bool read = false;
  // The length test comes first, so name[4] exists. "2023-5-7" also has 8 characters, so the dash
  // must be tried before the compact form.
  if (name.size() >= 8 && name.size() <= 10 && name[4] == '-') {
    // "YYYY-M-D", with either part one digit or two.
    size_t dash = name.find('-', 5);
    // "2023-5-17" has its second dash at 6: 6 - 5 = 1 month digit, 9 - 6 - 1 = 2 day digits.
    // Without that dash both are 0, which fails the range tests.
    size_t month_digits = dash == std::string_view::npos ? 0 : dash - 5;
    size_t day_digits = dash == std::string_view::npos ? 0 : name.size() - dash - 1;
    read = Digits(name, 0, 4, year) && month_digits >= 1 && month_digits <= 2 && day_digits >= 1 &&
           day_digits <= 2 && Digits(name, 5, month_digits, month) && Digits(name, dash + 1, day_digits, day);
  } else if (name.size() == 8) {
    read = Digits(name, 0, 4, year) && Digits(name, 4, 2, month) && Digits(name, 6, 2, day);
  }
  if (!read) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<int64_t> DayStart(std::string_view name) {
  std::optional<std::chrono::year_month_day> date = DateOfDay(name);
  if (!date) return std::nullopt;
  std::tm local{};
  // tm counts years from 1900 and months from 0: 2023-05-17 becomes 123, 4, 17.
  local.tm_year = static_cast<int>(date->year()) - 1900;
  local.tm_mon = static_cast<int>(static_cast<unsigned>(date->month())) - 1;
  local.tm_mday = static_cast<int>(static_cast<unsigned>(date->day()));
  local.tm_isdst = -1;  // whichever offset midnight had that day
  std::time_t start = std::mktime(&local);
  if (start == -1) return std::nullopt;
  return static_cast<int64_t>(start);
}

DatedDays DateDays(const std::vector<std::string>& read) {
  DatedDays dated;
  std::optional<std::chrono::year_month_day> newest;
  for (const std::string& name : read) {
    std::optional<std::chrono::year_month_day> date = DateOfDay(name);
    if (!date) {
      dated.not_dates.push_back(name);
      continue;
    }
    ++dated.present;
    // The walk goes in byte order, which "2023-5-9" and "2023-05-10" do not keep.
    if (!newest || *date > *newest) {
      // Only a later date replaces it, so of two names for one day the first read stays.
      newest = date;
      dated.newest = name;
    }
  }
  if (!dated.newest.empty()) dated.newest_start = DayStart(dated.newest);
  std::sort(dated.not_dates.begin(), dated.not_dates.end());
  return dated;
}

}  // namespace qv::check
