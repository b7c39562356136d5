// The diagnose action: walks the logs as check does, tests now every endpoint
// they name and the region's groups in one bounded window, and gives each problem a verdict.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "diagnose/client_path.h"
#include "diagnose/clock_sync.h"
#include "diagnose/region_guess.h"
#include "diagnose/stale_logs.h"
#include "network/failure_reason.h"
#include "network/precheck.h"
#include "network/prober.h"
#include "network/tables.h"

namespace qv::diagnose {

// At most this many distinct endpoints named by the logs are tested in one run,
// besides those the tables name or place in the region and one of every problem.
inline constexpr size_t kMaxProbedEndpoints = 32;

// Most urgent first.
enum class Verdict {
  kOngoing,     // seen on the newest log day, and its endpoints fail now
  kLastSeen,    // likewise, but the logs are stale: the client may no longer have it
  kFailingNow,  // seen on older days only, and its endpoints fail now
  kRecovered,   // its endpoints connect now
  kNotProbed,   // nothing to test: no endpoint named, none within the run's limit, or not a network problem
  // (the clock-skew problem's live fact is the clock: not synchronised fails
  // now, synchronised is recovered, unknown not probed)
};

// One endpoint a problem's lines named, where the tables place it, and what a test of it gave now.
struct ProbedEndpoint {
  check::NamedEndpoint named;
  HostPlace place;
  int port = 0;         // the port tested: the one named, else the group's, else https
  bool probed = false;  // false: evidence (named.role), or past the run's limit of endpoints
  net::PortCheckResult result;
  network::FailureReason reason = network::FailureReason::kNone;
  bool lookup = false;  // the lines only looked the name up: its lookup now is the live fact
  // Tested only: the proxy the client's requests to it go through, tested
  // itself; none where they go direct or the client's settings are not known.
  std::optional<ClientProxy> proxy;
  // Tested and failing now (FailsNow), decided once the test is back: a name
  // the lines only looked up that resolves now does not.
  bool fails_now = false;
};

struct Problem {
  check::Evidence evidence;
  Verdict verdict = Verdict::kNotProbed;
  bool failing_now = false;  // its endpoints fail now, seen on the newest day or before (FailingNow)
  std::vector<ProbedEndpoint> endpoints;
  // Why it fails now, where it does: the reason of its first failing endpoint.
  network::FailureReason failing = network::FailureReason::kNone;
  std::optional<ClockSync> clock;  // the clock-skew problem's live fact
};

struct DiagnoseResult {
  check::CheckResult check;
  RegionChoice region;
  std::vector<Problem> problems;  // most urgent first
  std::optional<network::NetworkResult> network;  // the region's groups; none when no region is known
  std::optional<StaleLogs> stale;  // where the logs are stale
  // The notes the run calls for beyond the check's, told after them: day
  // directories not named as dates (check.dated.not_dates), stale logs.
  std::vector<NoteKind> notes;
  // The error lines no recipe names are the walk's (check.report.unknown);
  // how many of their kinds stand on the newest day (UnknownOnNewestDay).
  int64_t unknown_on_newest_day = 0;
};

// The host's own facts, which no test gives: the time now (Unix time) and the
// clock's state. Unset, the system's; tests pass their own.
struct HostClock {
  std::function<int64_t()> now;
  std::function<ClockSync()> sync;
};

// Called as the run goes: located and walked as for check; waiting, once the
// walk is done, as for network.
struct DiagnoseEvents {
  check::CheckEvents check;
  std::function<void(size_t done, size_t total)> waiting;
};

// Runs the action: walks against catalogue (the loaded RecipeArray), places
// hosts and plans the region's groups by tables, tests through prober. region:
// -r as given, empty or supported. The walk's fatal error ends it with the
// check's error set and nothing tested. keep_places (-v): as for Check.
DiagnoseResult Diagnose(const check::RecipeList& catalogue, const network::EndpointTables& tables,
                        const network::Prober& prober, const SourceType& sourceType, std::string_view agentPath,
                        std::string_view region, const DiagnoseEvents& events = {}, const HostClock& clock = {},
                        bool keep_places = false);

// The verdict of problem from its evidence and its endpoints' tests (pure).
Verdict DecideVerdict(const check::Evidence& evidence, const std::vector<ProbedEndpoint>& endpoints);

// The clock-skew problem's verdict from the clock's state now, as a network
// problem's is from its endpoints (pure).
Verdict ClockVerdict(const check::Evidence& evidence, ClockSync sync);

// verdict once the logs are known stale or not: what is ongoing in stale logs is only last seen.
Verdict InLogsOfAge(Verdict verdict, bool stale);

// Whether a problem of verdict fails now: ongoing or last seen, or failing now after older days.
bool FailingNow(Verdict verdict);

// How many kinds of check's unknown error lines stand on the newest day: their
// last day is the newest day read (the walk's first, or the newest by date),
// or any kind in the single-file layout, which has no days.
int64_t UnknownOnNewestDay(const check::CheckResult& check);

// Problems most urgent first: by verdict, then newest last day (by date), then catalogue order.
void SortByUrgency(std::vector<Problem>& problems);

}  // namespace qv::diagnose
