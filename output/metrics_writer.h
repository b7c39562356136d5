// A run as Prometheus metrics in the text exposition format, for node_exporter's
// textfile collector: every family with HELP and TYPE, no sample time stamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "check/recipes.h"
#include "network/result.h"
#include "output/report_writer.h"

namespace qv {

// What the run's own series need beyond the report: when it started (Unix
// time), how long it took, and the -t and -r values as given.
struct RunFacts {
  double started_seconds = 0;
  double duration_seconds = 0;
  std::string source_type;
  std::string region;  // empty where the action takes none
};

// What a run tells of one problem of the catalogue. Days are the dated
// layout's; the single-file layout has none, so it tells presence alone.
struct ProblemEvidence {
  const check::Recipe* recipe = nullptr;
  bool present = false;
  int64_t days = 0;                       // the days holding it
  std::optional<int64_t> first_seen;      // the start of the oldest of them, local time, in Unix time
  std::optional<int64_t> last_seen;       // the start of the newest
};

// One entry per recipe of catalogue, in its order, from check's days. A day
// whose name is no date ("YYYY-MM-DD") counts among the days but dates nothing.
std::vector<ProblemEvidence> CheckEvidence(const check::CheckResult& check, const check::RecipeList& catalogue);

// qv_run_*, qv_build_info and qv_info, each labelled with the action: the
// files of two actions in one directory share no series.
std::string RunMetrics(const RunReport& run, const RunFacts& facts);

// qv_warning: 0 or 1 for every kind of note, 1 where notes hold one; by action too.
std::string WarningMetrics(const RunReport& run, const std::vector<Note>& notes);

// qv_problem_present for every entry, and the first and last seen and the
// days for those present that have days.
std::string ProblemMetrics(const std::vector<ProblemEvidence>& evidence);

// qv_check_outcome one-hot over every outcome, qv_log_days, the newest day's
// start where it is a date (as ProblemMetrics dates days), and qv_read_errors.
std::string CheckMetrics(const check::CheckResult& check);

// qv_probe_success, qv_probe_duration_seconds and qv_probe_failure_reason for
// every test, labelled by region, group, path and port.
std::string ProbeMetrics(const network::NetworkResult& network);

// qv_problem_failing_now: 0 or 1 for every key of catalogue, 1 where diagnose
// found the problem failing now (ongoing or failing now).
std::string FailingNowMetrics(const diagnose::DiagnoseResult& result, const check::RecipeList& catalogue);

// The whole file: the run's series and the warnings, then those of the action
// that ran, a problem series for every recipe of catalogue (the run's
// RecipeArray). A check that could not run (an internal error) adds nothing.
std::string MetricsText(const RunReport& run, const std::vector<Note>& notes, const RunFacts& facts,
                        const check::RecipeList& catalogue);

}  // namespace qv
