#include "output/metrics_writer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <map>
#include <utility>

#include "network/failure_reason.h"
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

// The start of day, a "YYYY-MM-DD" directory name, in local time; none for another name.
std::optional<int64_t> DayStart(const std::string& day) {
  int year = 0, month = 0, mday = 0;
  auto digits = [&](size_t at, size_t count, int& field) {
    auto [end, error] = std::from_chars(day.data() + at, day.data() + at + count, field);
    return error == std::errc() && end == day.data() + at + count;
  };
  if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !digits(0, 4, year) || !digits(5, 2, month) ||
      !digits(8, 2, mday) || month < 1 || month > 12 || mday < 1 || mday > 31) {
    return std::nullopt;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = mday;
  local.tm_isdst = -1;  // whichever offset midnight had that day
  std::time_t start = std::mktime(&local);
  // mktime moves a 31st of a shorter month into the next: that is no such day.
  if (start == -1 || local.tm_mday != mday) return std::nullopt;
  return static_cast<int64_t>(start);
}

Labels ProbeLabels(const network::NetworkResult& network, const network::GroupResult& group,
                   const network::TestRun& test) {
  return {{"region", network.region},
          {"group", GroupName(group.group)},
          {"path", PathName(test.path)},
          {"port", std::to_string(test.port)}};
}

}  // namespace

std::vector<ProblemEvidence> CheckEvidence(const check::CheckResult& check, const check::RecipeList& catalogue) {
  std::vector<ProblemEvidence> evidence;
  std::map<std::string_view, ProblemEvidence*> by_identifier;
  evidence.reserve(catalogue.size());
  for (const check::Recipe& recipe : catalogue) {
    evidence.push_back({&recipe, false, 0, std::nullopt, std::nullopt});
    by_identifier[recipe.Identifier] = &evidence.back();
  }
  bool dated = !check::SingleFileLayout(check.source_type);
  // Newest day first: the first day met is the last seen, the latest the first.
  for (const check::DailyDiagnosis& day : check.report.dailyDiagInfo) {
    std::optional<int64_t> start = dated ? DayStart(day.date) : std::nullopt;
    for (const auto& [identifier, tally] : day.tallies) {
      auto found = by_identifier.find(identifier);
      if (found == by_identifier.end()) continue;
      ProblemEvidence& problem = *found->second;
      problem.present = true;
      if (!dated) continue;
      ++problem.days;
      if (!start) continue;
      if (!problem.last_seen || *start > *problem.last_seen) problem.last_seen = start;
      if (!problem.first_seen || *start < *problem.first_seen) problem.first_seen = start;
    }
  }
  return evidence;
}

std::string RunMetrics(const RunReport& run, const RunFacts& facts) {
  // Each action writes a file of its own into one directory, and node_exporter
  // refuses a series two files share: the action tells the run's apart.
  Labels action = {{"action", run.action}};
  return Gauge("qv_run_timestamp_seconds", "When the run started, in Unix time.", {{action, facts.started_seconds}}) +
         Gauge("qv_run_duration_seconds", "How long the run took, start-up to report.",
               {{action, facts.duration_seconds}}) +
         Gauge("qv_run_status",
               "The exit status: 0 a complete report, 1 a log directory or file that could not be read, 2 a "
               "failure of qv itself, 255 a missing or unsupported region.",
               {{action, static_cast<double>(run.status)}}) +
         Gauge("qv_build_info", "Always 1; the version of qv that wrote the file.",
               {{{{"action", run.action}, {"version", QV_VERSION}}, 1}}) +
         Gauge("qv_info", "Always 1; the action, the -t source type and the -r region (empty where none) of the run.",
               {{{{"action", run.action}, {"source_type", facts.source_type}, {"region", facts.region}}, 1}});
}

std::string WarningMetrics(const RunReport& run, const std::vector<Note>& notes) {
  std::vector<Sample> samples;
  for (NoteKind kind : kNoteKinds) {
    bool noted = std::any_of(notes.begin(), notes.end(), [kind](const Note& note) { return note.kind == kind; });
    samples.push_back({{{"action", run.action}, {"warning", std::string(NoteKindName(kind))}}, noted ? 1.0 : 0.0});
  }
  return Gauge("qv_warning", "1 where the run printed a note of this kind on standard error, else 0.", samples);
}

std::string ProblemMetrics(const std::vector<ProblemEvidence>& evidence) {
  std::vector<Sample> present, first, last, days;
  for (const ProblemEvidence& problem : evidence) {
    Labels labels = {{"key", problem.recipe->Key}, {"type", std::string(check::RecipeTypeName(problem.recipe->Type))}};
    present.push_back({labels, problem.present ? 1.0 : 0.0});
    if (!problem.present || problem.days == 0) continue;
    days.push_back({labels, static_cast<double>(problem.days)});
    if (problem.first_seen) first.push_back({labels, static_cast<double>(*problem.first_seen)});
    if (problem.last_seen) last.push_back({labels, static_cast<double>(*problem.last_seen)});
  }
  return Gauge("qv_problem_present", "1 where the logs hold the known problem on any day read, else 0.", present) +
         Gauge("qv_problem_first_seen_timestamp_seconds",
               "The start (local time) of the oldest day whose logs hold the problem, in Unix time.", first) +
         Gauge("qv_problem_last_seen_timestamp_seconds",
               "The start (local time) of the newest day whose logs hold the problem, in Unix time.", last) +
         Gauge("qv_problem_days", "How many of the days read hold the problem.", days);
}

std::string CheckMetrics(const check::CheckResult& check) {
  std::vector<Sample> outcomes;
  for (check::CheckOutcome outcome : kCheckOutcomes) {
    outcomes.push_back({{{"outcome", OutcomeName(outcome)}}, outcome == check.outcome ? 1.0 : 0.0});
  }
  std::vector<Sample> newest;
  if (std::optional<int64_t> start = DayStart(check.report.newest_day)) newest.push_back({{}, static_cast<double>(*start)});
  return Gauge("qv_check_outcome", "1 for how the check ended, 0 for every other way.", outcomes) +
         Gauge("qv_log_days", "How many day directories the check read.",
               {{{}, static_cast<double>(check.report.days_present)}}) +
         Gauge("qv_log_newest_day_timestamp_seconds",
               "The start (local time) of the newest day directory the check read, in Unix time.", newest) +
         Gauge("qv_read_errors", "How many files or day directories could not be read to their end.",
               {{{}, static_cast<double>(check.report.read_errors.size())}});
}

std::string ProbeMetrics(const network::NetworkResult& network) {
  static constexpr network::FailureReason kReasons[] = {
      network::FailureReason::kDns, network::FailureReason::kRefused, network::FailureReason::kTimeout,
      network::FailureReason::kUnreachable, network::FailureReason::kNotOffered};
  std::vector<Sample> success, duration, reasons;
  for (const network::GroupResult& group : network.groups) {
    for (const network::TestRun& test : group.tests) {
      Labels labels = ProbeLabels(network, group, test);
      success.push_back({labels, test.result.reachable ? 1.0 : 0.0});
      duration.push_back({labels, std::chrono::duration<double>(test.result.elapsed).count()});
      network::FailureReason reason = network::ReasonOf(test.name, test.result);
      for (network::FailureReason each : kReasons) {
        Labels with_reason = labels;
        with_reason.emplace_back("reason", std::string(network::ReasonName(each)));
        reasons.push_back({std::move(with_reason), each == reason ? 1.0 : 0.0});
      }
    }
  }
  return Gauge("qv_probe_success", "1 where the test connected to the endpoint, else 0.", success) +
         Gauge("qv_probe_duration_seconds", "How long the test took, name lookup included.", duration) +
         Gauge("qv_probe_failure_reason", "1 for why the test did not connect, 0 for every other reason.", reasons);
}

std::string FailingNowMetrics(const diagnose::DiagnoseResult& result, const check::RecipeList& catalogue) {
  std::vector<Sample> failing;
  for (const check::Recipe& recipe : catalogue) {
    bool now = std::any_of(result.problems.begin(), result.problems.end(), [&](const diagnose::Problem& problem) {
      return problem.evidence.recipe->Key == recipe.Key &&
             (problem.verdict == diagnose::Verdict::kOngoing || problem.verdict == diagnose::Verdict::kFailingNow);
    });
    failing.push_back({{{"key", recipe.Key}}, now ? 1.0 : 0.0});
  }
  return Gauge("qv_problem_failing_now",
               "1 where the logs hold the problem and an endpoint its lines name fails now, else 0.", failing);
}

std::string MetricsText(const RunReport& run, const std::vector<Note>& notes, const RunFacts& facts,
                        const check::RecipeList& catalogue) {
  std::string text = RunMetrics(run, facts) + WarningMetrics(run, notes);
  if (run.check) {
    text += CheckMetrics(*run.check) + ProblemMetrics(CheckEvidence(*run.check, catalogue));
  }
  if (run.network) text += ProbeMetrics(*run.network);
  if (run.diagnose && !run.diagnose->check.error) {
    // The check's series and the network's, and how the two meet.
    const diagnose::DiagnoseResult& result = *run.diagnose;
    text += CheckMetrics(result.check) + ProblemMetrics(CheckEvidence(result.check, catalogue)) +
            FailingNowMetrics(result, catalogue);
    if (result.network) text += ProbeMetrics(*result.network);
  }
  return text;
}

}  // namespace qv
