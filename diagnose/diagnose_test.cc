// The diagnose action's decisions without a network: a problem's verdict from
// its tests, whether it fails now, the urgency order, and the whole action on
// a log tree, its tests answered by a fake prober.
#include "diagnose/diagnose.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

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

// The headline never says "no problem" while a kind of error line qv does
// not know stands on the newest day, whichever way the newest day is told.
TEST(UnknownErrors, OnTheNewestDayByWalkOrDateOrLayout) {
  auto kind = [](std::string last_day) {
    kinds::Kind k;
    k.lines = 1;
    k.last_day = std::move(last_day);
    return k;
  };
  const struct {
    const char* title;
    bool single_file;
    std::vector<std::string> last_days;
    int64_t want;
  } cases[] = {
      {"none", false, {}, 0},
      {"the newest day and an older one", false, {"2023-05-17", "2023-05-16"}, 1},
      {"older days only", false, {"2023-05-16", "2023-05-15"}, 0},
      {"the newest by date, read after a day the walk reads first", false, {"2023-05-17", "2023-5-9"}, 2},
      {"every kind of the single file", true, {"", ""}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    check::CheckResult check;
    check.single_file = c.single_file;
    if (!c.single_file) {
      check.report.newest_day = "2023-5-9";  // read first: "2023-5-9" sorts after "2023-05-17"
      check.dated.newest = "2023-05-17";
    }
    for (const std::string& day : c.last_days) check.report.unknown.groups.push_back(kind(day));
    check.report.unknown.kinds = static_cast<int64_t>(c.last_days.size());
    EXPECT_EQ(UnknownOnNewestDay(check), c.want);
  }
}

// The headline's count and the metrics' failing-now series read this one rule.
TEST(Verdict, FailsNowWhereItsEndpointsFailNow) {
  const std::pair<Verdict, bool> kCases[] = {
      {Verdict::kOngoing, true},
      {Verdict::kLastSeen, true},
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

// The clock-skew problem's live fact is the clock, and it decides as a
// network problem's endpoints do; stale logs turn only "ongoing" into "last seen".
TEST(Verdict, TheClockDecidesClockSkewAndStaleLogsAreOnlyLastSeen) {
  const struct {
    ClockSync sync;
    bool on_newest_day;
    Verdict fresh, stale;
  } kCases[] = {
      {ClockSync::kNotSynchronised, true, Verdict::kOngoing, Verdict::kLastSeen},
      {ClockSync::kNotSynchronised, false, Verdict::kFailingNow, Verdict::kFailingNow},
      {ClockSync::kSynchronised, true, Verdict::kRecovered, Verdict::kRecovered},
      {ClockSync::kUnknown, true, Verdict::kNotProbed, Verdict::kNotProbed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.sync));
    check::Evidence evidence;
    evidence.on_newest_day = c.on_newest_day;
    Verdict verdict = ClockVerdict(evidence, c.sync);
    EXPECT_EQ(verdict, c.fresh);
    EXPECT_EQ(InLogsOfAge(verdict, true), c.stale);
    EXPECT_EQ(InLogsOfAge(verdict, false), c.fresh);
  }
}

// "KEY VERDICT REASON" per problem, most urgent first.
std::vector<std::string> Verdicts(const DiagnoseResult& result) {
  static const char* const kVerdicts[] = {"ongoing", "last_seen", "failing_now", "recovered", "not_probed"};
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

// A name that resolves now, its connection refused: what a lookup alone asks is answered.
net::PortCheckResult ResolvesButRefused() {
  net::PortCheckResult result = testing::Refused();
  result.looked_up = true;
  return result;
}

// Each problem's endpoints, "KEY host:port+" where tested, "~" where kept as
// evidence, "-" where left out by the limit.
std::vector<std::string> Endpoints(const DiagnoseResult& result) {
  std::vector<std::string> lines;
  for (const Problem& problem : result.problems) {
    std::string line = problem.evidence.recipe->Key;
    for (const ProbedEndpoint& endpoint : problem.endpoints) {
      char mark = endpoint.probed ? '+' : endpoint.named.role == check::EndpointRole::kTarget ? '-' : '~';
      // Appended piece by piece: GCC 12 misreads a chain of + here as an overlapping copy.
      line += ' ';
      line += net::AddressForm(endpoint.named.host, endpoint.port);
      line += mark;
    }
    lines.push_back(line);
  }
  return lines;
}

// The endpoints a line names are tested on its ports, its name over its
// address, never its resolver, each once.
TEST(Diagnose, TestsWhatTheLinesTargetOnTheirPorts) {
  const std::string kMqtt = "mqtt.vlt.cn-hangzhou.example.com";
  const std::string kVpc = "mqtt-vpc.vlt.cn-hangzhou.example.com";
  const std::string kTimeoutLine =
      "dial tcp: lookup " + kVpc + " on 127.0.0.9:53: read udp 127.0.0.1:36605->127.0.0.9:53: i/o timeout\n";
  const struct {
    const char* name;
    const char* type;
    std::string log;
    std::map<std::string, net::PortCheckResult> now;
    std::vector<std::string> verdicts;
    std::vector<std::string> endpoints;
  } kCases[] = {
      {"the log's port under -t file, and its lookup the same endpoint: the remedy DNS's",
       "file",
       "Post \"tcp://" + kMqtt + ":1883/x\": dial tcp: lookup " + kMqtt + ": Temporary failure in name resolution\n",
       {{kMqtt + ":1883", NoSuchHost()}, {kMqtt + ":443", testing::Refused()}},
       {"dns_name_resolution_failure ongoing dns"},
       {"dns_name_resolution_failure " + kMqtt + ":1883+"}},
      {"the same line under -t vm",
       "vm",
       "Post \"tcp://" + kMqtt + ":1883/x\": dial tcp: lookup " + kMqtt + ": Temporary failure in name resolution\n",
       {{kMqtt + ":1883", {true}}},
       {"dns_name_resolution_failure recovered none"},
       {"dns_name_resolution_failure " + kMqtt + ":1883+"}},
      {"the name connects, the address it gave then does not: recovered",
       "file",
       "Get \"https://vlt.cn-hangzhou.example.com/v1\": dial tcp 203.0.113.9:443: connect: connection refused\n",
       {{"vlt.cn-hangzhou.example.com:443", {true}}, {"203.0.113.9:443", testing::Refused()}},
       {"connection_refused recovered none"},
       {"connection_refused vlt.cn-hangzhou.example.com:443+ 203.0.113.9:443~"}},
      {"a lookup timeout naming its resolver: the name resolves now",
       "file",
       kTimeoutLine,
       {{kVpc + ":443", ResolvesButRefused()}, {"127.0.0.9:53", testing::Refused()}},
       {"io_timeout recovered none"},
       {"io_timeout " + kVpc + ":443+ 127.0.0.9:53~"}},
      {"a lookup timeout naming its resolver: the name does not resolve now",
       "file",
       kTimeoutLine,
       {{kVpc + ":443", NoSuchHost()}, {"127.0.0.9:53", {true}}},
       {"io_timeout ongoing dns"},
       {"io_timeout " + kVpc + ":443+ 127.0.0.9:53~"}},
      {"a lookup of a name another line dials is that endpoint",
       "vm",
       "dial tcp: lookup " + kMqtt + " on 127.0.0.53:53: no such host\ndial tcp " + kMqtt + ":8883: no such host\n",
       {{kMqtt + ":8883", NoSuchHost()}},
       {"no_such_host ongoing dns"},
       {"no_such_host " + kMqtt + ":8883+"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::LogTree tree;
    tree.File("2023-05-17/a.log", c.log);
    testing::FakeProber fake;
    fake.results = c.now;
    DiagnoseResult result = Diagnose(testing::LoadedCatalogue(), testing::LoadedEndpointTables(), fake.prober(),
                                     ParseSourceType(c.type), tree.root, "cn-hangzhou");
    ASSERT_FALSE(result.check.error);
    EXPECT_EQ(Verdicts(result), c.verdicts);
    EXPECT_EQ(Endpoints(result), c.endpoints);
    ASSERT_EQ(fake.runs.size(), 1u);
    for (const net::PortTest& test : fake.runs[0]) {
      EXPECT_NE(test.port, 53) << test.ip;
      EXPECT_FALSE(test.ip == "203.0.113.9") << "an address beside its name";
    }
  }
}

// 250 addresses over 30 days leave a table's name and every other problem a test.
TEST(Diagnose, TheLimitStarvesNoProblem) {
  testing::LogTree tree;
  int address = 0;
  for (int day = 1; day <= 30; ++day) {
    std::string log;
    for (int k = 0; k < 9 && address < 250; ++k, ++address) {
      log += "dial tcp 10.0." + std::to_string(address / 200) + "." + std::to_string(address % 200 + 1) +
             ":443: connect: connection refused\n";
    }
    if (day == 1) log += "Get \"https://depot.cn-hangzhou.example.com/b\": net/http: TLS handshake timeout\n";
    if (day == 2) log += "dial tcp 10.9.0.1:443: connect: no route to host\n";
    char date[16];
    std::snprintf(date, sizeof date, "2023-05-%02d", day);
    tree.File(std::string(date) + "/a.log", log);
  }
  testing::FakeProber fake;
  DiagnoseResult result = Diagnose(testing::LoadedCatalogue(), testing::LoadedEndpointTables(), fake.prober(),
                                   ParseSourceType("file"), tree.root, "");
  ASSERT_FALSE(result.check.error);
  ASSERT_EQ(result.problems.size(), 3u);
  std::vector<std::string> distinct;
  for (const Problem& problem : result.problems) {
    SCOPED_TRACE(problem.evidence.recipe->Key);
    EXPECT_NE(problem.verdict, Verdict::kNotProbed);
    for (const ProbedEndpoint& endpoint : problem.endpoints) {
      std::string form = net::AddressForm(endpoint.named.host, endpoint.port);
      if (endpoint.named.host == "depot.cn-hangzhou.example.com") {
        EXPECT_TRUE(endpoint.probed);
      }
      if (endpoint.probed && std::find(distinct.begin(), distinct.end(), form) == distinct.end()) {
        distinct.push_back(form);
      }
    }
  }
  EXPECT_EQ(distinct.size(), kMaxProbedEndpoints);
}

// The whole action with the host's clock given: day directories that are no
// dates count for nothing, the clock's state judges clock skew, and logs whose
// newest date is more than a week before now are stale.
TEST(Diagnose, DaysAreDatesAndTheClockAndTheLogsAgeDecide) {
  const std::string kSkew =
      "RequestTimeTooSkewed: The difference between the request time and the current time is too large.\n";
  const std::string kRefused =
      "Post \"https://depot.cn-hangzhou.example.com/b\": dial tcp 127.0.0.31:443: connect: connection refused\n";
  // Noon on 2023-05-24, local time, whatever the zone: the newest day 2023-05-17 is 7 days old then.
  std::tm noon{};
  noon.tm_year = 123, noon.tm_mon = 4, noon.tm_mday = 24, noon.tm_hour = 12, noon.tm_isdst = -1;
  const int64_t kMay24 = std::mktime(&noon);
  const struct {
    const char* name;
    std::map<std::string, std::string> logs;
    ClockSync sync;
    int64_t now;
    std::vector<std::string> verdicts;
    int64_t days_present;
    std::optional<int64_t> stale;
    std::vector<NoteKind> notes;
  } kCases[] = {
      {"archive and lost+found beside the dates: as without them",
       {{"archive/old.log", kRefused}, {"lost+found/x", ""}, {"2023-05-16/a.log", "quiet\n"},
        {"2023-5-17/a.log", kSkew}, {"20230515/a.log", kRefused}},
       ClockSync::kNotSynchronised, kMay24,
       {"clock_skew ongoing none", "connection_refused failing_now refused"}, 3, std::nullopt,
       {NoteKind::kNotADay}},
      {"impossible dates are no days",
       {{"2023-02-30/a.log", kSkew}, {"2023-13-01/a.log", kRefused}, {"2023-05-17/a.log", "quiet\n"}},
       ClockSync::kSynchronised, kMay24, {}, 1, std::nullopt, {NoteKind::kNotADay}},
      {"the clock synchronised now: recovered",
       {{"2023-05-17/a.log", kSkew}}, ClockSync::kSynchronised, kMay24, {"clock_skew recovered none"}, 1,
       std::nullopt, {}},
      {"the clock's state unknown: not probed",
       {{"2023-05-17/a.log", kSkew}}, ClockSync::kUnknown, kMay24, {"clock_skew not_probed none"}, 1,
       std::nullopt, {}},
      {"a day more than a week old: stale, last seen",
       {{"2023-05-17/a.log", kSkew + kRefused}}, ClockSync::kNotSynchronised, kMay24 + 86400,
       {"clock_skew last_seen none", "connection_refused last_seen refused"}, 1, 8, {NoteKind::kStaleLogs}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::LogTree tree;
    for (const auto& [path, content] : c.logs) tree.File(path, content);
    // Written as long ago as the newest day: a tree written today is never stale.
    for (const auto& [path, content] : c.logs) {
      std::string day = tree.Path(path.substr(0, path.find('/')));
      const timespec times[2] = {{kMay24 - 7 * 86400, 0}, {kMay24 - 7 * 86400, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, day.c_str(), times, 0), 0);
    }
    testing::FakeProber fake;
    fake.results = {{"depot.cn-hangzhou.example.com:443", testing::Refused()}, {"127.0.0.31:443", testing::Refused()}};
    HostClock clock{[&] { return c.now; }, [&] { return c.sync; }};
    DiagnoseResult result = Diagnose(testing::LoadedCatalogue(), testing::LoadedEndpointTables(), fake.prober(),
                                     ParseSourceType("file"), tree.root, "cn-hangzhou", {}, clock);
    ASSERT_FALSE(result.check.error);
    EXPECT_EQ(Verdicts(result), c.verdicts);
    EXPECT_EQ(result.check.dated.present, c.days_present);
    EXPECT_EQ(result.stale ? std::optional<int64_t>(result.stale->days) : std::nullopt, c.stale);
    EXPECT_EQ(result.notes, c.notes);
    for (const Problem& problem : result.problems) EXPECT_EQ(problem.evidence.days_present, c.days_present);
  }
}

}  // namespace
}  // namespace qv::diagnose
