// Stale logs, in-process with the time given: the 7-day boundary by date and by
// agent.log's last write, and a day directory written lately that is never stale.
#include "diagnose/stale_logs.h"

#include <gtest/gtest.h>

#include <ctime>

#include "testing/log_tree.h"

namespace qv::diagnose {
namespace {

constexpr int64_t kDay = 86400;

// Local noon of a date, whatever the zone.
int64_t Noon(int year, int month, int day) {
  std::tm noon{};
  noon.tm_year = year - 1900, noon.tm_mon = month - 1, noon.tm_mday = day, noon.tm_hour = 12, noon.tm_isdst = -1;
  return std::mktime(&noon);
}

TEST(StaleLogs, PastSevenDaysByTheNewestDateOrAgentLogsWrite) {
  const int64_t kNow = Noon(2023, 7, 20);
  const struct {
    const char* title;
    bool single_file;
    std::string newest;              // the newest dated day
    std::optional<int64_t> written;  // its directory's or agent.log's last write
    std::optional<int64_t> days;     // stale: how old
  } kCases[] = {
      {"seven days old", false, "2023-07-13", kNow - 30 * kDay, std::nullopt},
      {"eight days old", false, "2023-07-12", kNow - 30 * kDay, 8},
      {"its write time unknown: the date alone", false, "2023-07-12", std::nullopt, 8},
      {"62 days old, in another form", false, "2023-5-19", kNow - 62 * kDay, 62},
      {"old by name, written within the week", false, "2023-05-19", kNow - 7 * kDay, std::nullopt},
      {"a day in the future", false, "2023-08-01", std::nullopt, std::nullopt},
      {"no dated day", false, "", kNow - 30 * kDay, std::nullopt},
      {"agent.log written seven days ago", true, "", kNow - 7 * kDay, std::nullopt},
      {"agent.log written a second longer ago", true, "", kNow - 7 * kDay - 1, 7},
      {"agent.log 62 days unwritten", true, "", kNow - 62 * kDay - 5, 62},
      {"agent.log not there", true, "", std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    check::CheckResult check;
    check.single_file = c.single_file;
    check.dated.newest = c.newest;
    std::optional<StaleLogs> stale = StaleLogsAt(check, c.written, kNow);
    EXPECT_EQ(stale ? std::optional<int64_t>(stale->days) : std::nullopt, c.days);
    if (stale) {
      EXPECT_EQ(stale->single_file, c.single_file);
    }
  }
}

TEST(StaleLogs, LastWrittenIsTheNewestDaysDirectoryOrAgentLog) {
  testing::LogTree tree;
  tree.File("2023-05-17/a.log", "x\n");
  tree.File("agent.log", "x\n");
  tree.Link("2023-05-18", "2023-05-17");
  const timespec kDayTimes[2] = {{1000, 0}, {1000, 0}}, kLogTimes[2] = {{2000, 0}, {2000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Path("2023-05-17").c_str(), kDayTimes, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Path("agent.log").c_str(), kLogTimes, 0), 0);
  check::CheckResult check;
  check.log_path = tree.root;
  check.dated.newest = "2023-05-17";
  EXPECT_EQ(LastWritten(check), 1000);
  check.single_file = true;
  EXPECT_EQ(LastWritten(check), 2000);
  // A link is no day: its own time, not its target's.
  check.single_file = false;
  check.dated.newest = "2023-05-18";
  EXPECT_NE(LastWritten(check), 1000);
  check.dated.newest = "";
  EXPECT_EQ(LastWritten(check), std::nullopt);
  check.log_path.reset();
  EXPECT_EQ(LastWritten(check), std::nullopt);
}

}  // namespace
}  // namespace qv::diagnose
