// The diagnose action's decisions without a network: a problem's evidence
// over the days of a walk, its verdict from its tests, and the urgency order.
#include "diagnose/diagnose.h"

#include <gtest/gtest.h>

namespace qv::diagnose {
namespace {

const check::Recipe kTimeout{"i/o timeout", "", "s", "l", check::RecipeType::kNetwork, "s", "io_timeout"};
const check::Recipe kLocked{"locked", "", "s", "l", check::RecipeType::kSource, "s", "locked"};

check::DailyDiagnosis Day(std::string date, std::vector<std::pair<const check::Recipe*, int64_t>> findings) {
  check::DailyDiagnosis day;
  day.date = date;
  check::FileDiagnosis file;
  file.file = "logs/" + date + "/job.log";
  for (auto [recipe, line] : findings) {
    file.diagInfo.push_back({recipe, "", 1, line, {}, {}});
    check::ProblemTally& tally = day.tallies[recipe->Identifier];
    tally.lines = 2;
    tally.files = 1;
    tally.endpoints.kept.push_back({"h-" + date + ".example.com", 443, ""});
    tally.endpoints.lines.push_back(2);
  }
  day.fileDiagList.push_back(file);
  return day;
}

TEST(Evidence, JoinsAProblemsDaysNewestFirst) {
  check::CheckResult check;
  check.log_path = "logs";
  check.report.days_present = 4;
  check.report.newest_day = "2023-05-18";
  // The walk's order: newest first, a day without findings left out.
  check.report.dailyDiagInfo = {Day("2023-05-17", {{&kTimeout, 7}}),
                                Day("2023-05-16", {{&kTimeout, 3}, {&kLocked, 9}}),
                                Day("2023-05-15", {{&kTimeout, 1}})};
  std::vector<Evidence> evidence = GatherEvidence(check);
  ASSERT_EQ(evidence.size(), 2u);
  // Catalogue order: both recipes are of one list here, so by their address.
  const Evidence& timeout = evidence[&kTimeout < &kLocked ? 0 : 1];
  const Evidence& locked = evidence[&kTimeout < &kLocked ? 1 : 0];
  EXPECT_EQ(timeout.first_day, "2023-05-15");
  EXPECT_EQ(timeout.last_day, "2023-05-17");
  EXPECT_EQ(timeout.days_seen, 3);
  EXPECT_EQ(timeout.days_present, 4);
  EXPECT_EQ(timeout.lines, 6);
  EXPECT_EQ(timeout.first.file, "2023-05-15/job.log");
  EXPECT_EQ(timeout.first.line, 1);
  EXPECT_FALSE(timeout.on_newest_day);
  ASSERT_EQ(timeout.days.size(), 3u);
  EXPECT_EQ(timeout.days[0].day, "2023-05-17");
  ASSERT_EQ(timeout.endpoints.kept.size(), 3u);
  EXPECT_EQ(timeout.endpoints.kept[0].host, "h-2023-05-17.example.com");
  EXPECT_EQ(locked.first_day, "2023-05-16");
  EXPECT_EQ(locked.last_day, "2023-05-16");
  EXPECT_EQ(locked.days_seen, 1);
}

TEST(Evidence, TheSingleFileLayoutIsAlwaysTheNewestDay) {
  check::CheckResult check;
  check.log_path = "db";
  check.report.dailyDiagInfo = {Day("", {{&kLocked, 5}})};
  std::vector<Evidence> evidence = GatherEvidence(check);
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_TRUE(evidence[0].on_newest_day);
  EXPECT_EQ(evidence[0].last_day, "");
  EXPECT_EQ(evidence[0].first.line, 5);
}

ProbedEndpoint Probed(bool probed, bool reachable) {
  ProbedEndpoint endpoint;
  endpoint.probed = probed;
  endpoint.result.reachable = reachable;
  return endpoint;
}

TEST(Verdict, FollowsTheTestsAndTheNewestDay) {
  struct Case {
    const char* title;
    bool on_newest_day;
    std::vector<ProbedEndpoint> endpoints;
    Verdict want;
  };
  const Case kCases[] = {
      {"no endpoint", true, {}, Verdict::kNotProbed},
      {"none tested", true, {Probed(false, false)}, Verdict::kNotProbed},
      {"fails on the newest day", true, {Probed(true, true), Probed(true, false)}, Verdict::kOngoing},
      {"fails, older", false, {Probed(true, false)}, Verdict::kFailingNow},
      {"connects", true, {Probed(true, true), Probed(false, false)}, Verdict::kRecovered},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    Evidence evidence;
    evidence.on_newest_day = c.on_newest_day;
    EXPECT_EQ(DecideVerdict(evidence, c.endpoints), c.want);
  }
}

TEST(Verdict, MostUrgentFirstThenNewest) {
  auto problem = [](Verdict verdict, std::string last_day, const check::Recipe* recipe) {
    Problem p;
    p.verdict = verdict;
    p.evidence.last_day = std::move(last_day);
    p.evidence.recipe = recipe;
    return p;
  };
  std::vector<Problem> problems = {problem(Verdict::kNotProbed, "2023-05-18", &kLocked),
                                   problem(Verdict::kRecovered, "2023-05-10", &kTimeout),
                                   problem(Verdict::kFailingNow, "2023-05-11", &kTimeout),
                                   problem(Verdict::kFailingNow, "2023-05-12", &kLocked),
                                   problem(Verdict::kOngoing, "2023-05-18", &kTimeout)};
  SortByUrgency(problems);
  std::vector<std::pair<Verdict, std::string>> order;
  for (const Problem& p : problems) order.emplace_back(p.verdict, p.evidence.last_day);
  EXPECT_EQ(order, (std::vector<std::pair<Verdict, std::string>>{{Verdict::kOngoing, "2023-05-18"},
                                                                 {Verdict::kFailingNow, "2023-05-12"},
                                                                 {Verdict::kFailingNow, "2023-05-11"},
                                                                 {Verdict::kRecovered, "2023-05-10"},
                                                                 {Verdict::kNotProbed, "2023-05-18"}}));
}

}  // namespace
}  // namespace qv::diagnose
