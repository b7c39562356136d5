#include "output/metrics_writer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include "output/machine_words.h"
#include "output/notes.h"

namespace qv {
namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

struct Sample {
  Labels labels;
  double value = 0;
};

// value as valid UTF-8 (each invalid sequence U+FFFD) with the format's three
// escapes, so that no label value of a user's -t or -r can break the file.
std::string LabelValue(std::string_view value) {
  std::string out;
  for (size_t at = 0; at < value.size();) {
    auto byte = static_cast<unsigned char>(value[at]);
    size_t more = byte < 0x80                    ? 0
                  : byte >= 0xC2 && byte <= 0xDF ? 1
                  : byte >= 0xE0 && byte <= 0xEF ? 2
                  : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                 : 4;
    bool valid = more < 4;
    for (size_t k = 1; valid && k <= more; ++k) {
      valid = at + k < value.size() && (static_cast<unsigned char>(value[at + k]) & 0xC0) == 0x80;
    }
    if (valid && more >= 2) {
      // No overlong form, no surrogate, nothing past U+10FFFF.
      auto second = static_cast<unsigned char>(value[at + 1]);
      valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second > 0x9F) &&
              !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second > 0x8F);
    }
    if (!valid) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    switch (byte) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      default: out.append(value, at, more + 1);
    }
    at += more + 1;
  }
  return out;
}

// The shortest text that reads back as value: integers without a point.
std::string Number(double value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

// One family: its HELP and TYPE lines, then its samples.
std::string Family(std::string_view name, std::string_view type, std::string_view help,
                   const std::vector<Sample>& samples) {
  std::string text;
  text.append("# HELP ").append(name).append(" ").append(help).append("\n");
  text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
  for (const Sample& sample : samples) {
    text.append(name);
    for (size_t k = 0; k < sample.labels.size(); ++k) {
      text.append(k == 0 ? "{" : ",").append(sample.labels[k].first).append("=\"");
      text.append(LabelValue(sample.labels[k].second)).append("\"");
    }
    if (!sample.labels.empty()) text.append("}");
    text.append(" ").append(Number(sample.value)).append("\n");
  }
  return text;
}

std::string Gauge(std::string_view name, std::string_view help, const std::vector<Sample>& samples) {
  return Family(name, "gauge", help, samples);
}

// labels with the run's region beside them where the run knows one: every
// series of a host then joins on it, and a run without one reads as before.
Labels InRegion(Labels labels, const std::string& region) {
  if (!region.empty()) labels.emplace_back("region", region);
  return labels;
}

Labels ProbeLabels(const network::NetworkResult& network, const network::GroupResult& group,
                   const network::TestRun& test) {
  return {{"region", network.region},
          {"group", GroupName(group.group)},
          {"path", PathName(test.path)},
          {"port", std::to_string(test.port)}};
}

}  // namespace

std::string RunMetrics(const RunReport& run, const RunFacts& facts) {
  // Each action writes a file of its own into one directory, and node_exporter
  // refuses a series two files share: the action tells the run's apart.
  Labels action = InRegion({{"action", run.action}}, facts.region);
  return Gauge("qv_run_timestamp_seconds", "When the run started, in Unix time.", {{action, facts.started_seconds}}) +
         Gauge("qv_run_duration_seconds", "How long the run took, start-up to report.",
               {{action, facts.duration_seconds}}) +
         Gauge("qv_run_status",
               "The exit status: 0 a complete report, 1 a log directory or file that could not be read, 2 a "
               "failure of qv itself, 255 a missing or unsupported region.",
               {{action, static_cast<double>(run.status)}}) +
         Gauge("qv_build_info", "Always 1; the version of qv that wrote the file.",
               {{InRegion({{"action", run.action}, {"version", QV_VERSION}}, facts.region), 1}}) +
         Gauge("qv_info", "Always 1; the action, the -t source type and the -r region (empty where none) of the run.",
               {{{{"action", run.action}, {"source_type", facts.source_type}, {"region", facts.region}}, 1}});
}

std::string WarningMetrics(const RunReport& run, const std::vector<Note>& notes, const std::string& region) {
  std::vector<Sample> samples;
  for (NoteKind kind : kNoteKinds) {
    bool noted = std::any_of(notes.begin(), notes.end(), [kind](const Note& note) { return note.kind == kind; });
    samples.push_back(
        {InRegion({{"action", run.action}, {"warning", std::string(NoteKindName(kind))}}, region), noted ? 1.0 : 0.0});
  }
  return Gauge("qv_warning", "1 where the run printed a note of this kind on standard error, else 0.", samples);
}

std::string ProblemMetrics(const check::CheckResult& check, const std::string& region) {
  std::vector<Sample> present, first, last, days;
  for (const check::Evidence& problem : check.evidence) {
    Labels labels =
        InRegion({{"key", problem.recipe->Key}, {"type", std::string(check::RecipeTypeName(problem.recipe->Type))}}, region);
    present.push_back({labels, problem.days_seen > 0 ? 1.0 : 0.0});
    // The single-file layout has no days: it tells presence alone.
    if (problem.days_seen == 0 || check.single_file) continue;
    days.push_back({labels, static_cast<double>(problem.days_seen)});
    if (problem.first_seen) first.push_back({labels, static_cast<double>(*problem.first_seen)});
    // The problem's documentation beside the day an alert on it reads, for its runbook link.
    Labels with_link = labels;
    with_link.emplace_back("doclink", problem.recipe->DocLink);
    if (problem.last_seen) last.push_back({std::move(with_link), static_cast<double>(*problem.last_seen)});
  }
  return Gauge("qv_problem_present", "1 where the logs hold the known problem on any day read, else 0.", present) +
         Gauge("qv_problem_first_seen_timestamp_seconds",
               "The start (local time) of the oldest day whose logs hold the problem, in Unix time.", first) +
         Gauge("qv_problem_last_seen_timestamp_seconds",
               "The start (local time) of the newest day whose logs hold the problem, in Unix time.", last) +
         Gauge("qv_problem_day_directories", "How many of the day directories read hold the problem.", days);
}

std::string CheckMetrics(const check::CheckResult& check, const std::string& region) {
  std::vector<Sample> outcomes;
  for (check::CheckOutcome outcome : kCheckOutcomes) {
    outcomes.push_back({InRegion({{"outcome", OutcomeName(outcome)}}, region), outcome == check.outcome ? 1.0 : 0.0});
  }
  const Labels labels = InRegion({}, region);
  std::vector<Sample> newest;
  if (check.dated.newest_start) newest.push_back({labels, static_cast<double>(*check.dated.newest_start)});
  return Gauge("qv_check_outcome", "1 for how the check ended, 0 for every other way.", outcomes) +
         Gauge("qv_log_day_directories", "How many day directories named as dates the check read.",
               {{labels, static_cast<double>(check.dated.present)}}) +
         Gauge("qv_log_newest_day_timestamp_seconds",
               "The start (local time) of the newest date among the day directories the check read, in Unix time.",
               newest) +
         Gauge("qv_read_errors", "How many files or day directories could not be read to their end.",
               {{labels, static_cast<double>(check.report.read_errors.size())}});
}

std::string UnknownErrorMetrics(const RunReport& run, const check::CheckResult& check, const std::string& region) {
  // Check's file and diagnose's both hold them, told apart by the action.
  const Labels action = InRegion({{"action", run.action}}, region);
  const kinds::Unknown& unknown = check.report.unknown;
  return Gauge("qv_unknown_error_lines", "How many error lines the logs hold that no known problem names.",
               {{action, static_cast<double>(unknown.lines)}}) +
         Gauge("qv_unknown_error_kinds", "Into how many kinds by their text those error lines fall (kinds kept).",
               {{action, static_cast<double>(unknown.kinds)}});
}

std::string ProbeMetrics(const network::NetworkResult& network) {
  static constexpr network::FailureReason kReasons[] = {
      network::FailureReason::kDns, network::FailureReason::kRefused, network::FailureReason::kTimeout,
      network::FailureReason::kUnreachable, network::FailureReason::kNotOffered};
  std::vector<Sample> success, duration, reasons;
  for (const network::GroupResult& group : network.groups) {
    for (const network::TestRun& test : group.tests) {
      Labels labels = ProbeLabels(network, group, test);
      // A group the region does not offer is no outage: its reason says not_offered, and
      // no success of 0 stands for an alert to read.
      if (test.reason != network::FailureReason::kNotOffered) {
        success.push_back({labels, test.result.reachable ? 1.0 : 0.0});
      }
      duration.push_back({labels, std::chrono::duration<double>(test.result.elapsed).count()});
      for (network::FailureReason each : kReasons) {
        Labels with_reason = labels;
        with_reason.emplace_back("reason", std::string(network::ReasonName(each)));
        reasons.push_back({std::move(with_reason), each == test.reason ? 1.0 : 0.0});
      }
    }
  }
  return Gauge("qv_probe_success", "1 where the test connected to the endpoint, else 0.", success) +
         Gauge("qv_probe_duration_seconds", "How long the test took, name lookup included.", duration) +
         Gauge("qv_probe_failure_reason", "1 for why the test did not connect, 0 for every other reason.", reasons);
}

std::string FailingNowMetrics(const diagnose::DiagnoseResult& result, const std::string& region) {
  std::vector<Sample> failing;
  // Every recipe of the catalogue, as the check's evidence lists them.
  for (const check::Evidence& evidence : result.check.evidence) {
    const std::string& key = evidence.recipe->Key;
    bool now = std::any_of(result.problems.begin(), result.problems.end(), [&](const diagnose::Problem& problem) {
      return problem.failing_now && problem.evidence.recipe->Key == key;
    });
    // Its type beside its key, so that a rule can tell a network problem from one of the source.
    // and its documentation, for the runbook link of an alert on it.
    failing.push_back({InRegion({{"key", key},
                                 {"type", std::string(check::RecipeTypeName(evidence.recipe->Type))},
                                 {"doclink", evidence.recipe->DocLink}},
                                region),
                       now ? 1.0 : 0.0});
  }
  return Gauge("qv_problem_failing_now",
               "1 where the logs hold the problem and an endpoint its lines name fails now, else 0.", failing);
}

std::string MetricsText(const RunReport& run, const std::vector<Note>& notes, const RunFacts& facts) {
  std::string text = RunMetrics(run, facts) + WarningMetrics(run, notes, facts.region);
  if (run.check) {
    text += CheckMetrics(*run.check, facts.region) + ProblemMetrics(*run.check, facts.region) +
            UnknownErrorMetrics(run, *run.check, facts.region);
  }
  if (run.network) text += ProbeMetrics(*run.network);
  // Diagnose adds only what the check's file and the network's do not hold,
  // so that its file stands beside theirs in one directory.
  if (run.diagnose && !run.diagnose->check.error) {
    text += FailingNowMetrics(*run.diagnose, facts.region) + UnknownErrorMetrics(run, run.diagnose->check, facts.region);
  }
  return text;
}

}  // namespace qv
