// A problem's evidence over the days of a walk, in-process: joined newest day
// first, every recipe of the catalogue each run, and days dated in local time.
#include "check/evidence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qv::check {
namespace {

// The order matters: GatherEvidence returns one entry per recipe at the same index, so the tests
// read "i/o timeout" at 0 and "locked" at 1. No day ever holds the third, which shows what an
// unseen recipe yields.
const RecipeList kCatalogue = {
    {"i/o timeout", "", "s", "l", RecipeType::kNetwork, "s", "io_timeout"},
    {"locked", "", "s", "l", RecipeType::kSource, "s", "locked"},
    {"never", "", "s", "l", RecipeType::kSource, "s", "never_seen"},
};
// Findings must point into kCatalogue itself, not at a copy: GatherEvidence gets a recipe's index
// by subtracting catalogue.data() from the pointer.
const Recipe* const kTimeout = &kCatalogue[0];
const Recipe* const kLocked = &kCatalogue[1];

// Builds one day as the walk would leave it, with a single file holding every finding, each pair
// being a recipe and its first line's number.
DailyDiagnosis Day(std::string date, std::vector<std::pair<const Recipe*, int64_t>> findings) {
  DailyDiagnosis day;
  day.date = date;
  FileDiagnosis file;
  file.file = "logs/" + date + "/job.log";
  for (auto [recipe, line] : findings) {
    file.diagInfo.push_back({recipe, "", 1, line, {}, {}});
    // GatherEvidence looks the tally up with at(), which throws for an identifier without one, so
    // each finding needs its entry here.
    ProblemTally& tally = day.tallies[recipe->Identifier];
    // Differs from the finding's own count of 1, so a sum shows which of the two was added up.
    tally.lines = 2;
    tally.files = 1;
    // The date in the host keeps the endpoints of different days distinct, so merging them drops
    // none and their order shows.
    tally.endpoints.kept.push_back({"h-" + date + ".example.com", 443, ""});
    tally.endpoints.lines.push_back(2);
  }
  day.fileDiagList.push_back(file);
  return day;
}

TEST(Evidence, JoinsAProblemsDaysNewestFirst) {
  Report report;
  report.days_present = 4;
  report.newest_day = "2023-05-18";
  // The 18th was read but holds no finding: it counts towards days_present and is the newest day,
  // yet adds nothing to days_seen.
  report.days_read = {"2023-05-18", "2023-05-17", "2023-05-16", "2023-05-15"};
  // The walk's order: newest first, a day without findings left out.
  report.dailyDiagInfo = {Day("2023-05-17", {{kTimeout, 7}}), Day("2023-05-16", {{kTimeout, 3}, {kLocked, 9}}),
                          Day("2023-05-15", {{kTimeout, 1}})};
  std::vector<Evidence> evidence = GatherEvidence(report, "logs", false, kCatalogue);
  // Every recipe, in catalogue order, those never seen too.
  ASSERT_EQ(evidence.size(), 3u);
  const Evidence& timeout = evidence[0];
  const Evidence& locked = evidence[1];
  EXPECT_EQ(timeout.recipe, kTimeout);
  EXPECT_EQ(timeout.first_day, "2023-05-15");
  EXPECT_EQ(timeout.last_day, "2023-05-17");
  EXPECT_EQ(timeout.days_seen, 3);
  EXPECT_EQ(timeout.days_present, 4);
  // Three days at 2 tallied lines each.
  EXPECT_EQ(timeout.lines, 6);
  EXPECT_EQ(timeout.first.file, "2023-05-15/job.log");
  EXPECT_EQ(timeout.first.line, 1);
  EXPECT_FALSE(timeout.on_newest_day);
  ASSERT_EQ(timeout.days.size(), 3u);
  EXPECT_EQ(timeout.days[0].day, "2023-05-17");
  ASSERT_EQ(timeout.endpoints.kept.size(), 3u);
  // Endpoints are merged in the walk's order, so the newest day's come first.
  EXPECT_EQ(timeout.endpoints.kept[0].host, "h-2023-05-17.example.com");
  EXPECT_EQ(locked.first_day, "2023-05-16");
  EXPECT_EQ(locked.last_day, "2023-05-16");
  EXPECT_EQ(locked.days_seen, 1);
  EXPECT_EQ(evidence[2].recipe, &kCatalogue[2]);
  EXPECT_EQ(evidence[2].days_seen, 0);
  EXPECT_TRUE(evidence[2].days.empty());
}

TEST(Evidence, TheSingleFileLayoutIsAlwaysTheNewestDayAndDatesNothing) {
  Report report;
  report.dailyDiagInfo = {Day("", {{kLocked, 5}})};
  std::vector<Evidence> evidence = GatherEvidence(report, "db", true, kCatalogue);
  const Evidence& locked = evidence.at(1);
  EXPECT_EQ(locked.days_seen, 1);
  // Here the flag comes from comparing the day's name with report.newest_day, and this test sets
  // neither to a date.
  EXPECT_TRUE(locked.on_newest_day);
  EXPECT_EQ(locked.last_day, "");
  EXPECT_EQ(locked.first.line, 5);
  EXPECT_FALSE(locked.first_seen);
  EXPECT_FALSE(locked.last_seen);
}

// Local time is UTC+1 in winter and UTC+2 in summer here, so a day's start
// shows which offset it was taken at.
class DatedEvidence : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv gave; nullopt keeps an unset
    // TZ apart from an empty one.
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_tz_;
};

TEST_F(DatedEvidence, ProblemsDatedByTheDaysThatHoldThem) {
  // 1679785200 is 23:00 UTC on 25 March, midnight at UTC+1, since the clocks change only later on
  // the 26th; 1688248800 is 22:00 UTC on 1 July, midnight at UTC+2. In the first case 1 July holds
  // only kLocked, so kTimeout has two days.
  const struct {
    std::string name;
    std::vector<DailyDiagnosis> days;
    int64_t days_seen;
    std::optional<int64_t> first, last;
  } cases[] = {
      {"newest first; summer time",
       {Day("2023-07-02", {{kTimeout, 1}}), Day("2023-07-01", {{kLocked, 1}}), Day("2023-03-26", {{kTimeout, 1}})},
       2, 1679785200, 1688248800},
      {"a day named as no date does not count",
       {Day("latest", {{kTimeout, 1}}), Day("2023-02-30", {{kTimeout, 1}}), Day("2023-01-15", {{kTimeout, 1}})},
       1, 1673737200, 1673737200},
      {"undated only", {Day("x", {{kTimeout, 1}})}, 0, std::nullopt, std::nullopt},
      {"every form, ordered as dates", {Day("2023-7-2", {{kTimeout, 1}}), Day("20230326", {{kTimeout, 1}})},
       2, 1679785200, 1688248800},
      {"nothing found", {}, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report report;
    // days_read stays empty: days_seen and both starts come from the days holding findings alone.
    report.dailyDiagInfo = c.days;
    std::vector<Evidence> evidence = GatherEvidence(report, "logs", false, kCatalogue);
    const Evidence& timeout = evidence.at(0);
    EXPECT_EQ(timeout.days_seen, c.days_seen);
    EXPECT_EQ(timeout.first_seen, c.first);
    EXPECT_EQ(timeout.last_seen, c.last);
  }
}

TEST_F(DatedEvidence, ADayStartsAtLocalMidnightOfADateThatExists) {
  // 1682892000 is 22:00 UTC on 30 April, so the short form "2023-05-1" means 1 May at UTC+2.
  const struct {
    const char* day;
    std::optional<int64_t> start;
  } cases[] = {
      {"2023-12-01", 1701385200},
      {"2023-07-01", 1688162400},
      {"2023-02-29", std::nullopt},  // no such day
      {"2023-04-31", std::nullopt},
      {"2023-13-01", std::nullopt},
      {"2023-1-01x", std::nullopt},
      {"2023-05-1", 1682892000},  // YYYY-M-D
      {"20231201", 1701385200},
      {"2023-05-1x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DayStart(c.day), c.start) << c.day;
}

}  // namespace
}  // namespace qv::check
