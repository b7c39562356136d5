// A run as Prometheus metrics in the text exposition format, for node_exporter's
// textfile collector: every family with HELP and TYPE, no sample time stamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "network/result.h"
#include "output/report_writer.h"

namespace qv {

// What the run's own series need beyond the report: when it started (Unix
// time), how long it took, and the -t and -r values as given.
struct RunFacts {
  double started_seconds = 0;
  double duration_seconds = 0;
  std::string source_type;
  std::string region;  // a region the tables support, else empty
};

// Every series below but the probes' (which name their own) carries the
// region where the run knows one, and none where it does not.

// qv_run_*, qv_build_info and qv_info, each labelled with the action: the
// files of two actions in one directory share no series.
std::string RunMetrics(const RunReport& run, const RunFacts& facts);

// qv_warning: 0 or 1 for every kind of note, 1 where notes hold one; by action too.
std::string WarningMetrics(const RunReport& run, const std::vector<Note>& notes, const std::string& region);

// qv_problem_present for every recipe of check's evidence, and the first and
// last seen and the days for those present, in the dated layout (first and
// last seen only where a day of them is named as a date; last seen with the
// problem's doclink).
std::string ProblemMetrics(const check::CheckResult& check, const std::string& region);

// qv_check_outcome one-hot over every outcome, qv_log_day_directories, the
// newest day's start where it is a date (as the evidence dates days), and qv_read_errors.
std::string CheckMetrics(const check::CheckResult& check, const std::string& region);

// qv_unknown_error_lines and qv_unknown_error_kinds of check's walk, by action
// (check's file and diagnose's both hold them); no kind is a label.
std::string UnknownErrorMetrics(const RunReport& run, const check::CheckResult& check, const std::string& region);

// qv_probe_success (none for a group the region does not offer),
// qv_probe_duration_seconds and qv_probe_failure_reason for every test,
// labelled by region, group, path and port.
std::string ProbeMetrics(const network::NetworkResult& network);

// qv_problem_failing_now: 0 or 1 for every recipe of the check's evidence, by
// key (with its type and doclink), 1 where a problem of that key fails now.
std::string FailingNowMetrics(const diagnose::DiagnoseResult& result, const std::string& region);

// The whole file: the run's series and the warnings, then those of the action
// that ran, a problem series for every recipe of the check's evidence.
// Diagnose adds qv_problem_failing_now and the unknown error lines' series,
// by action: the check's and the network's files hold the rest, and no two
// files share a series. A check that could
// not run (an internal error) adds nothing.
std::string MetricsText(const RunReport& run, const std::vector<Note>& notes, const RunFacts& facts);

}  // namespace qv
