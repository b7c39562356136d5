#include "diagnose/diagnose.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <memory>
#include <tuple>

#include "diagnose/endpoint_plan.h"
#include "network/verdicts.h"

namespace qv::diagnose {
namespace {

// The problem whose live fact is the system clock's state.
constexpr std::string_view kClockSkewKey = "clock_skew";

// A group the region's tables name nothing for was never tested: its verdict
// says so, in place of the network action's note.
void MarkNotOffered(network::GroupResult& group) {
  if (!network::NothingNamed(group)) return;
  for (network::GroupVerdict& verdict : group.verdicts) verdict.kind = network::VerdictKind::kNotOffered;
  std::erase(group.notes, NoteKind::kNoEndpoint);
}

// A problem's newest day as a date orders it: "2023-5-9" is before "2023-05-10".
int64_t NewestDate(const Problem& problem) {
  std::optional<std::chrono::year_month_day> date = check::DateOfDay(problem.evidence.last_day);
  return date ? std::chrono::sys_days(*date).time_since_epoch().count() : INT64_MIN;
}

// The notes of days that are no dates and of stale logs, for the run's result.
void DecideLogNotes(DiagnoseResult& result) {
  if (!result.check.dated.not_dates.empty()) result.notes.push_back(NoteKind::kNotADay);
  if (result.stale) result.notes.push_back(NoteKind::kStaleLogs);
}

}  // namespace

Verdict DecideVerdict(const check::Evidence& evidence, const std::vector<ProbedEndpoint>& endpoints) {
  bool probed = std::any_of(endpoints.begin(), endpoints.end(), [](const ProbedEndpoint& e) { return e.probed; });
  if (!probed) return Verdict::kNotProbed;
  if (std::any_of(endpoints.begin(), endpoints.end(), FailsNow)) {
    return evidence.on_newest_day ? Verdict::kOngoing : Verdict::kFailingNow;
  }
  return Verdict::kRecovered;
}

Verdict ClockVerdict(const check::Evidence& evidence, ClockSync sync) {
  switch (sync) {
    case ClockSync::kNotSynchronised: return evidence.on_newest_day ? Verdict::kOngoing : Verdict::kFailingNow;
    case ClockSync::kSynchronised: return Verdict::kRecovered;
    case ClockSync::kUnknown: break;
  }
  return Verdict::kNotProbed;
}

Verdict InLogsOfAge(Verdict verdict, bool stale) {
  return stale && verdict == Verdict::kOngoing ? Verdict::kLastSeen : verdict;
}

bool FailingNow(Verdict verdict) {
  return verdict == Verdict::kOngoing || verdict == Verdict::kLastSeen || verdict == Verdict::kFailingNow;
}

int64_t UnknownOnNewestDay(const check::CheckResult& check) {
  const kinds::Unknown& unknown = check.report.unknown;
  if (check.single_file) return unknown.kinds;
  // Either newest counts: where walk order and dates disagree (2023-5-9 is
  // read before 2023-05-17), a kind of the newest day is never called old.
  return std::count_if(unknown.groups.begin(), unknown.groups.end(), [&](const kinds::Kind& kind) {
    return !kind.last_day.empty() &&
           (kind.last_day == check.report.newest_day || kind.last_day == check.dated.newest);
  });
}

void SortByUrgency(std::vector<Problem>& problems) {
  std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
    return std::make_tuple(a.verdict, NewestDate(b)) < std::make_tuple(b.verdict, NewestDate(a));
  });
}

DiagnoseResult Diagnose(const check::RecipeList& catalogue, const network::EndpointTables& tables,
                        const network::Prober& prober, const SourceType& sourceType, std::string_view agentPath,
                        std::string_view region, const DiagnoseEvents& events, const HostClock& clock,
                        bool keep_places) {
  DiagnoseResult result;
  // Every first position and every network line's endpoints are wanted.
  result.check = check::Check(catalogue, sourceType, agentPath, scan::LineNumbers::kCount, events.check, keep_places);
  if (result.check.error) return result;
  int64_t now = clock.now ? clock.now() : static_cast<int64_t>(std::time(nullptr));
  result.stale = StaleLogsAt(result.check, LastWritten(result.check), now);
  DecideLogNotes(result);
  // This report lists the error lines qv does not know itself: the check's pointer to it is no note here.
  std::erase(result.check.notes, NoteKind::kUnknownErrors);
  result.unknown_on_newest_day = UnknownOnNewestDay(result.check);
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
                   [](const Problem& a, const Problem& b) { return NewestDate(a) > NewestDate(b); });

  std::vector<net::PortTest> tests;
  std::optional<network::RegionPlan> plan;
  if (result.region.id) plan = network::PlanRegionTests(tables, sourceType, *result.region.id, tests);
  for (Problem& problem : result.problems) {
    if (problem.evidence.recipe->Type != check::RecipeType::kNetwork) continue;
    problem.endpoints = EndpointsOf(problem.evidence, tables, sourceType);
  }
  ChooseProbes(result.problems, result.region.id);
  // Tests of one address form share one attempt, whichever problems name it.
  std::vector<std::vector<net::PortTestId>> ids(result.problems.size());
  for (size_t p = 0; p < result.problems.size(); ++p) {
    for (const ProbedEndpoint& endpoint : result.problems[p].endpoints) {
      if (endpoint.probed) ids[p].push_back(net::AddPortTest(tests, endpoint.named.host, endpoint.port));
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
      endpoint.fails_now = FailsNow(endpoint);
      if (endpoint.fails_now && problem.failing == network::FailureReason::kNone) problem.failing = endpoint.reason;
    }
    problem.verdict = DecideVerdict(problem.evidence, problem.endpoints);
    if (problem.evidence.recipe->Key == kClockSkewKey) {
      problem.clock = clock.sync ? clock.sync() : SystemClockSync();
      problem.verdict = ClockVerdict(problem.evidence, *problem.clock);
    }
    problem.verdict = InLogsOfAge(problem.verdict, result.stale.has_value());
    problem.failing_now = FailingNow(problem.verdict);
  }
  SortByUrgency(result.problems);
  return result;
}

}  // namespace qv::diagnose
