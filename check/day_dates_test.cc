// Day directories as dates, in-process: the three forms, the names that are no
// date, and the newest day by date rather than by bytes.
#include "check/day_dates.h"

#include <gtest/gtest.h>

namespace qv::check {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// Some names get past the length and first dash and fail later: "2023-005-1" has three month
// digits, "2023-05-" no day digits, "2023--5-1" no month digits, and "2023-+5-01" a sign where a
// digit must be. "2023-02-30" has the right shape and fails only on the calendar.
TEST(DayDates, ANameIsADateInOneOfThreeFormsAndOnTheCalendar) {
  const struct {
    const char* name;
    std::optional<std::chrono::year_month_day> date;
  } kCases[] = {
      {"2023-05-17", year(2023) / 5 / 17},
      {"20230517", year(2023) / 5 / 17},
      {"2023-5-7", year(2023) / 5 / 7},
      {"2023-05-7", year(2023) / 5 / 7},
      {"2023-5-17", year(2023) / 5 / 17},
      {"2024-02-29", year(2024) / 2 / 29},  // a leap year
      {"2023-02-29", std::nullopt},
      {"2023-02-30", std::nullopt},
      {"2023-13-01", std::nullopt},
      {"2023-00-10", std::nullopt},
      {"2023-04-31", std::nullopt},
      {"20231301", std::nullopt},
      {"2023-005-1", std::nullopt},
      {"2023-05-", std::nullopt},
      {"2023--5-1", std::nullopt},
      {"2023-+5-01", std::nullopt},
      {"2023-05-17.old", std::nullopt},
      {"2023_05_17", std::nullopt},
      {"archive", std::nullopt},
      {"lost+found", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(DateOfDay(c.name), c.date) << c.name;
}

// In the mixed case "2023-5-9" is read first, as the highest in bytes, then gives way to
// "2023-05-10", and "20230508" is older than both. Names that are no date arrive in descending
// order and are expected back ascending.
TEST(DayDates, TheNewestIsTheLatestDateAndTheRestAreNamed) {
  const struct {
    const char* title;
    std::vector<std::string> read;  // as the walk reads them: the reverse of byte order
    int64_t present;
    std::string newest;
    std::vector<std::string> not_dates;
  } kCases[] = {
      {"names above the dates in byte order", {"lost+found", "archive", "2023-05-17", "2023-05-16"}, 2, "2023-05-17",
       {"archive", "lost+found"}},
      {"forms mixed: by date, not by bytes", {"2023-5-9", "2023-05-10", "20230508"}, 3, "2023-05-10", {}},
      {"impossible dates", {"2023-13-01", "2023-02-30", "2023-02-28"}, 1, "2023-02-28", {"2023-02-30", "2023-13-01"}},
      {"no date at all", {"x"}, 0, "", {"x"}},
      {"nothing read", {}, 0, "", {}},
  };
  for (const auto& c : kCases) {
    // Names the case in the message of whichever expectation below fails.
    SCOPED_TRACE(c.title);
    DatedDays dated = DateDays(c.read);
    EXPECT_EQ(dated.present, c.present);
    EXPECT_EQ(dated.newest, c.newest);
    EXPECT_EQ(dated.not_dates, c.not_dates);
    // Local midnight varies with the machine's time zone, so the expected value comes from
    // DayStart and not from a fixed number. This checks which day was chosen, and that no start is
    // given when there is none.
    EXPECT_EQ(dated.newest_start, c.newest.empty() ? std::nullopt : DayStart(c.newest));
  }
}

}  // namespace
}  // namespace qv::check
