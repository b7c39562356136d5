// The diagnose action's decisions without a network: a problem's verdict from
// its tests, whether it fails now, and the urgency order.
#include "diagnose/diagnose.h"

#include <gtest/gtest.h>

namespace qv::diagnose {
namespace {

const check::Recipe kTimeout{"i/o timeout", "", "s", "l", check::RecipeType::kNetwork, "s", "io_timeout"};
const check::Recipe kLocked{"locked", "", "s", "l", check::RecipeType::kSource, "s", "locked"};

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
    check::Evidence evidence;
    evidence.on_newest_day = c.on_newest_day;
    EXPECT_EQ(DecideVerdict(evidence, c.endpoints), c.want);
  }
}

// The headline's count and the metrics' failing-now series read this one rule.
TEST(Verdict, FailsNowWhereItsEndpointsFailNow) {
  const std::pair<Verdict, bool> kCases[] = {
      {Verdict::kOngoing, true},
      {Verdict::kFailingNow, true},
      {Verdict::kRecovered, false},
      {Verdict::kNotProbed, false},
  };
  for (auto [verdict, failing] : kCases) EXPECT_EQ(FailingNow(verdict), failing) << static_cast<int>(verdict);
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
