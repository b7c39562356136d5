// The diagnose action's decisions without a network: a problem's verdict from
// its tests, whether it fails now, the urgency order, and the whole action on
// a log tree, its tests answered by a fake prober.
#include "diagnose/diagnose.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/fake_prober.h"
#include "testing/loaded_tables.h"
#include "testing/log_tree.h"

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

// "KEY VERDICT REASON" per problem, most urgent first.
std::vector<std::string> Verdicts(const DiagnoseResult& result) {
  static const char* const kVerdicts[] = {"ongoing", "failing_now", "recovered", "not_probed"};
  std::vector<std::string> lines;
  for (const Problem& problem : result.problems) {
    lines.push_back(problem.evidence.recipe->Key + " " + kVerdicts[static_cast<size_t>(problem.verdict)] + " " +
                    std::string(network::ReasonName(problem.failing)));
  }
  return lines;
}

net::PortCheckResult NoSuchHost() {
  net::PortCheckResult result;
  result.looked_up = true;
  result.lookup_error = "no such host";
  return result;
}

TEST(Diagnose, EveryVerdictOnALogTreeThroughOneWindowOfTests) {
  const struct {
    const char* name;
    std::map<std::string, std::string> logs;  // under the log directory
    const char* region;                       // -r
    std::map<std::string, net::PortCheckResult> now;  // what the named endpoints give; the rest time out
    std::vector<std::string> verdicts;
    std::string chosen;  // "REGION BY", or empty where none is known
  } kCases[] = {
      {"ongoing: refused now; the region from a table's name",
       {{"2023-05-16/job.log", "2023-05-16 10:00:00 backup done\n"},
        {"2023-05-17/job.log",
         "Post \"https://depot.cn-hangzhou.example.com/b\": dial tcp 127.0.0.31:443: connect: connection refused\n"}},
       "",
       {{"depot.cn-hangzhou.example.com:443", testing::Refused()}, {"127.0.0.31:443", testing::Refused()}},
       {"connection_refused ongoing refused"},
       "cn-hangzhou logs"},
      {"failing now: older and silent now; recovered: connects now",
       {{"2023-05-15/a.log", "dial tcp 127.0.0.77:1883: i/o timeout\n"},
        {"2023-05-16/a.log", "Get \"https://mqtt.vlt.cn-hangzhou.example.com/x\": connection reset by peer\n"},
        {"2023-05-17/a.log", "all well\n"}},
       "",
       {{"mqtt.vlt.cn-hangzhou.example.com:443", {true}}},
       {"io_timeout failing_now timeout", "connection_reset recovered none"},
       "cn-hangzhou logs"},
      {"a name that does not resolve now, of another region than -r",
       {{"2023-05-17/a.log", "lookup bucket.depot.cn-shanghai.example.com on 127.0.0.1:53: no such host\n"}},
       "cn-hangzhou",
       {{"bucket.depot.cn-shanghai.example.com:443", NoSuchHost()}},
       {"no_such_host ongoing dns"},
       "cn-hangzhou option"},
      {"not probed: no endpoint named, and a source problem; no region",
       {{"2023-05-17/a.log",
         "upload: i/o timeout\nThe process cannot access the file because it is being used by another process.\n"}},
       "",
       {},
       {"io_timeout not_probed none", "file_in_use not_probed none"},
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::LogTree tree;
    for (const auto& [path, content] : c.logs) tree.File(path, content);
    testing::FakeProber fake;
    fake.results = c.now;
    DiagnoseResult result = Diagnose(testing::LoadedCatalogue(), testing::LoadedEndpointTables(), fake.prober(),
                                     ParseSourceType("file"), tree.root, c.region);
    ASSERT_FALSE(result.check.error);
    EXPECT_EQ(Verdicts(result), c.verdicts);
    static const char* const kChosenBy[] = {"option", "logs"};
    EXPECT_EQ(result.region.id ? *result.region.id + " " + kChosenBy[static_cast<size_t>(result.region.chosen_by)] : "",
              c.chosen);
    // The region's groups and the named endpoints share one window.
    EXPECT_EQ(result.network.has_value(), result.region.id.has_value());
    size_t tests = 0;
    if (result.network) {
      for (const network::GroupResult& group : result.network->groups) tests += group.tests.size();
    }
    for (const Problem& problem : result.problems) {
      for (const ProbedEndpoint& endpoint : problem.endpoints) tests += endpoint.probed ? 1 : 0;
    }
    EXPECT_EQ(fake.runs.size(), tests == 0 ? 0u : 1u);
    if (!fake.runs.empty()) {
      EXPECT_EQ(fake.runs[0].size(), tests);
    }
  }
}

}  // namespace
}  // namespace qv::diagnose
