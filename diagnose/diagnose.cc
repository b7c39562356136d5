#include "diagnose/diagnose.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include "network/ports.h"
#include "network/verdicts.h"

namespace qv::diagnose {
namespace {

// The problem whose live fact is the system clock's state.
constexpr std::string_view kClockSkewKey = "clock_skew";

// A lookup names no port: the port the group the tables place the host in is
// tested on, else the one every group serves.
int PortToTest(const check::NamedEndpoint& named, const HostPlace& place, const SourceType& source_type) {
  if (named.port != 0) return named.port;
  if (!place.group) return network::kHttps;
  switch (*place.group) {
    case network::EndpointGroup::kMessaging: return network::MessagingPort(source_type);
    case network::EndpointGroup::kDatabaseControl: return network::kTandem;
    case network::EndpointGroup::kControlApi:
    case network::EndpointGroup::kData: break;
  }
  return network::kHttps;
}

// A group the region's tables name nothing for was never tested: its verdict
// says so, in place of the network action's note.
void MarkNotOffered(network::GroupResult& group) {
  if (!network::NothingNamed(group)) return;
  for (network::GroupVerdict& verdict : group.verdicts) verdict.kind = network::VerdictKind::kNotOffered;
  std::erase(group.notes, NoteKind::kNoEndpoint);
}

bool Failed(const ProbedEndpoint& endpoint) { return endpoint.probed && !endpoint.result.reachable; }

}  // namespace

Verdict DecideVerdict(const check::Evidence& evidence, const std::vector<ProbedEndpoint>& endpoints) {
  bool probed = std::any_of(endpoints.begin(), endpoints.end(), [](const ProbedEndpoint& e) { return e.probed; });
  if (!probed) return Verdict::kNotProbed;
  if (std::any_of(endpoints.begin(), endpoints.end(), Failed)) {
    return evidence.on_newest_day ? Verdict::kOngoing : Verdict::kFailingNow;
  }
  return Verdict::kRecovered;
}

bool FailingNow(Verdict verdict) { return verdict == Verdict::kOngoing || verdict == Verdict::kFailingNow; }

void SortByUrgency(std::vector<Problem>& problems) {
  std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
    return std::make_tuple(a.verdict, b.evidence.last_day) < std::make_tuple(b.verdict, a.evidence.last_day);
  });
}

DiagnoseResult Diagnose(const check::RecipeList& catalogue, const network::EndpointTables& tables,
                        const network::Prober& prober, const SourceType& sourceType, std::string_view agentPath,
                        std::string_view region, const DiagnoseEvents& events) {
  DiagnoseResult result;
  // Every first position and every network line's endpoints are wanted.
  result.check = check::Check(catalogue, sourceType, agentPath, scan::LineNumbers::kCount, events.check);
  if (result.check.error) return result;
  for (NoteKind kind : ClientPathNotes(result.check)) result.check.notes.push_back(kind);
  // The problems the logs hold: the check gathered every recipe's evidence.
  std::vector<check::Evidence> evidence;
  for (const check::Evidence& problem : result.check.evidence) {
    if (problem.days_seen > 0) evidence.push_back(problem);
  }
  result.region = ChooseRegion(tables, evidence, region);

  // Newest problems first, so that the limit drops the oldest endpoints.
  for (check::Evidence& problem : evidence) result.problems.push_back(Problem{std::move(problem), {}, {}, {}, {}, {}});
  std::stable_sort(result.problems.begin(), result.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.evidence.last_day > b.evidence.last_day; });

  std::vector<net::PortTest> tests;
  std::optional<network::RegionPlan> plan;
  if (result.region.id) plan = network::PlanRegionTests(tables, sourceType, *result.region.id, tests);
  // Each distinct endpoint is tested once, whichever problems name it.
  std::vector<std::pair<std::string, int>> distinct;
  std::vector<std::vector<net::PortTestId>> ids(result.problems.size());
  for (size_t p = 0; p < result.problems.size(); ++p) {
    Problem& problem = result.problems[p];
    if (problem.evidence.recipe->Type != check::RecipeType::kNetwork) continue;
    for (const check::NamedEndpoint& named : problem.evidence.endpoints.kept) {
      ProbedEndpoint endpoint{named, PlaceOf(tables, named.host), 0, false, {}, {}, {}};
      endpoint.port = PortToTest(named, endpoint.place, sourceType);
      std::pair<std::string, int> key{named.host, endpoint.port};
      endpoint.probed = std::find(distinct.begin(), distinct.end(), key) != distinct.end();
      if (!endpoint.probed && distinct.size() < kMaxProbedEndpoints) {
        distinct.push_back(key);
        endpoint.probed = true;
      }
      if (endpoint.probed) ids[p].push_back(net::AddPortTest(tests, named.host, endpoint.port));
      problem.endpoints.push_back(std::move(endpoint));
    }
  }

  // The client's proxies are tested beside what they stand in front of.
  std::vector<ProxiedEndpoint> proxied;
  for (Problem& problem : result.problems) {
    for (ProbedEndpoint& endpoint : problem.endpoints) {
      if (endpoint.probed) proxied.push_back({endpoint.named.host, endpoint.port, &endpoint.proxy});
    }
  }
  const std::optional<net::ProxySettings> no_settings;
  ProxyTests proxies = PlanProxyTests(result.check.client ? result.check.client->proxy : no_settings, proxied, tests);

  // One window for all: the region's groups, the named endpoints and the proxies start together.
  std::unique_ptr<network::ProbeRun> run;
  if (!tests.empty()) run = prober(tests);
  network::NetworkEvents network_events{{}, {}, events.waiting};
  if (plan) {
    result.network = network::AwaitRegionTests(std::move(*plan), *run, tests.size(), network_events);
    for (network::GroupResult& group : result.network->groups) MarkNotOffered(group);
  }
  std::function<void()> tick;
  if (events.waiting) tick = [&] { events.waiting(run->Done(), tests.size()); };
  if (!proxies.proxies.empty()) AwaitProxyTests(proxies, *run, tick, proxied);
  for (size_t p = 0; p < result.problems.size(); ++p) {
    Problem& problem = result.problems[p];
    size_t next = 0;
    for (ProbedEndpoint& endpoint : problem.endpoints) {
      if (!endpoint.probed) continue;
      endpoint.result = run->Await(ids[p][next++], tick);
      endpoint.reason = network::ReasonOf(endpoint.named.host, endpoint.result);
      if (Failed(endpoint) && problem.failing == network::FailureReason::kNone) problem.failing = endpoint.reason;
    }
    problem.verdict = DecideVerdict(problem.evidence, problem.endpoints);
    problem.failing_now = FailingNow(problem.verdict);
    if (problem.evidence.recipe->Key == kClockSkewKey) problem.clock = SystemClockSync();
  }
  SortByUrgency(result.problems);
  return result;
}

}  // namespace qv::diagnose
