// The metrics file's series from decided runs, in-process: every catalogue key
// every run, the days the evidence dates, one reason per failed test, and label
// values that no -t or -r can break.
#include "output/metrics_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "output/notes.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The samples of text, "name{labels}" to value; HELP and TYPE lines checked
// as they pass: each family has both, before its first sample.
std::map<std::string, std::string> Samples(const std::string& text) {
  std::map<std::string, std::string> samples;
  std::map<std::string, int> described;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
      ++described[line.substr(7, line.find(' ', 7) - 7)];
      continue;
    }
    size_t space = line.rfind(' ');
    std::string series = line.substr(0, space);
    EXPECT_EQ(described[series.substr(0, series.find('{'))], 2) << line;
    EXPECT_TRUE(samples.emplace(series, line.substr(space + 1)).second) << "twice: " << line;
  }
  return samples;
}

const check::RecipeList kCatalogue = {
    {"i/o timeout", "", "s", "d", check::RecipeType::kNetwork, "S.", "io_timeout"},
    {"locked", "file", "s", "d", check::RecipeType::kSource, "S.", "file_in_use"},
    {"never", "", "s", "d", check::RecipeType::kSource, "S.", "never_seen"},
};

// A check whose evidence the action decided: io_timeout's as given, the
// other recipes never seen.
check::CheckResult Checked(std::string type, check::Evidence timeout) {
  check::CheckResult check;
  check.source_type = ParseSourceType(type);
  check.single_file = type == "db";
  check.log_path = "logs";
  check.outcome = timeout.days_seen ? check::CheckOutcome::kProblemsFound : check::CheckOutcome::kNothingFound;
  timeout.recipe = &kCatalogue[0];
  check::Evidence second, third;  // seen on no day
  second.recipe = &kCatalogue[1];
  third.recipe = &kCatalogue[2];
  check.evidence = {timeout, second, third};
  return check;
}

check::Evidence Seen(int64_t days, std::optional<int64_t> first, std::optional<int64_t> last) {
  check::Evidence evidence;
  evidence.days_seen = days;
  evidence.first_seen = first;
  evidence.last_seen = last;
  return evidence;
}

TEST(MetricsWriter, ProblemsDatedByTheDaysThatHoldThem) {
  const struct {
    std::string name;
    check::CheckResult check;
    std::map<std::string, std::string> expected;  // series of the key io_timeout, by family
  } cases[] = {
      {"dated days", Checked("vm", Seen(2, 1679785200, 1688248800)),
       {{"present", "1"}, {"days", "2"}, {"first", "1679785200"}, {"last", "1688248800"}}},
      {"undated only", Checked("vm", Seen(1, std::nullopt, std::nullopt)), {{"present", "1"}, {"days", "1"}}},
      {"the single-file layout has no days", Checked("db", Seen(1, std::nullopt, std::nullopt)), {{"present", "1"}}},
      {"nothing found", Checked("vm", {}), {{"present", "0"}}},
  };
  const std::map<std::string, std::string> kFamilies = {
      {"present", "qv_problem_present"},
      {"days", "qv_problem_day_directories"},
      {"first", "qv_problem_first_seen_timestamp_seconds"},
      {"last", "qv_problem_last_seen_timestamp_seconds"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> samples = Samples(ProblemMetrics(c.check, ""));
    for (const auto& [short_name, family] : kFamilies) {
      // The last day carries the problem's documentation, for an alert's runbook link.
      auto found = samples.find(family + "{key=\"io_timeout\",type=\"network\"" +
                                (short_name == "last" ? ",doclink=\"d\"" : "") + "}");
      auto expected = c.expected.find(short_name);
      if (expected == c.expected.end()) {
        EXPECT_EQ(found, samples.end()) << family;
      } else {
        ASSERT_NE(found, samples.end()) << family;
        EXPECT_EQ(found->second, expected->second) << family;
      }
    }
    // Every key, every run: absent never stands for fine.
    EXPECT_EQ(samples.count("qv_problem_present{key=\"never_seen\",type=\"source\"}"), 1u);
    EXPECT_EQ(samples.count("qv_problem_present{key=\"file_in_use\",type=\"source\"}"), 1u);
  }
}

// Every key of the catalogue, 1 where a problem of that key fails now, as diagnose decided.
TEST(MetricsWriter, FailingNowByKey) {
  diagnose::DiagnoseResult result;
  result.check = Checked("vm", Seen(1, std::nullopt, std::nullopt));
  diagnose::Problem failing, recovered;
  failing.evidence.recipe = &kCatalogue[0];
  failing.failing_now = true;
  recovered.evidence.recipe = &kCatalogue[1];
  result.problems = {recovered, failing};
  std::map<std::string, std::string> samples = Samples(FailingNowMetrics(result, ""));
  EXPECT_EQ(samples, (std::map<std::string, std::string>{
                         {"qv_problem_failing_now{key=\"io_timeout\",type=\"network\",doclink=\"d\"}", "1"},
                         {"qv_problem_failing_now{key=\"file_in_use\",type=\"source\",doclink=\"d\"}", "0"},
                         {"qv_problem_failing_now{key=\"never_seen\",type=\"source\",doclink=\"d\"}", "0"}}));
}

network::TestRun Probe(std::string name, network::NamePath path, int port, net::PortCheckResult result,
                       network::FailureReason reason) {
  return {std::move(name), path, port, std::move(result), reason};
}

TEST(MetricsWriter, EachTestHasOneReasonOrNone) {
  using Kind = net::AttemptOutcome::Kind;
  net::SocketAddress address = net::ParseAddress("192.0.2.1").value();
  network::NetworkResult network{"cn-hangzhou", ParseSourceType("db"), {}};
  network::GroupResult data{network::EndpointGroup::kData, {"d.example.com", "dv.example.com", ""}, {}, {}, {}};
  data.tests = {
      Probe("d.example.com", network::NamePath::kPublic, 80, {true, "", true, "", {{address, Kind::kConnected, "", 12ms}}, 15ms},
            network::FailureReason::kNone),
      Probe("dv.example.com", network::NamePath::kPrivate, 80, {false, "lookup: no such host", true, "no such host", {}, 2ms},
            network::FailureReason::kDns),
      Probe("d.example.com", network::NamePath::kPublic, 443,
           {false, "connect: connection refused", true, "", {{address, Kind::kFailed, "connect: connection refused", {}}}, 1ms},
           network::FailureReason::kRefused),
      Probe("dv.example.com", network::NamePath::kPrivate, 443, {false, "i/o timeout", true, "", {{address, Kind::kTimedOut, "", {}}}, 3s},
            network::FailureReason::kTimeout),
  };
  network::GroupResult tandem{network::EndpointGroup::kDatabaseControl, {"", "", ""}, {}, {}, {}};
  tandem.tests = {Probe("", network::NamePath::kPrivate, 60305, {false, "empty name", false, "", {}, 0ms},
                        network::FailureReason::kNotOffered)};
  network.groups = {data, tandem};

  std::map<std::string, std::string> samples = Samples(ProbeMetrics(network));
  const struct {
    std::string labels;
    std::string success, duration, reason;  // success "": none written
  } cases[] = {
      {R"(region="cn-hangzhou",group="data",path="public",port="80")", "1", "0.015", ""},
      {R"(region="cn-hangzhou",group="data",path="private",port="80")", "0", "0.002", "dns"},
      {R"(region="cn-hangzhou",group="data",path="public",port="443")", "0", "0.001", "refused"},
      {R"(region="cn-hangzhou",group="data",path="private",port="443")", "0", "3", "timeout"},
      // A group the region does not offer is no outage for an alert to read: no success at all.
      {R"(region="cn-hangzhou",group="database_control",path="private",port="60305")", "", "0", "not_offered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.labels);
    EXPECT_EQ(samples.count("qv_probe_success{" + c.labels + "}"), c.success.empty() ? 0u : 1u);
    if (!c.success.empty()) {
      EXPECT_EQ(samples["qv_probe_success{" + c.labels + "}"], c.success);
    }
    EXPECT_EQ(samples["qv_probe_duration_seconds{" + c.labels + "}"], c.duration);
    for (const char* reason : {"dns", "refused", "timeout", "unreachable", "not_offered"}) {
      EXPECT_EQ(samples["qv_probe_failure_reason{" + c.labels + ",reason=\"" + reason + "\"}"],
                reason == c.reason ? "1" : "0")
          << reason;
    }
  }
  EXPECT_EQ(samples.size(), std::size(cases) * 7 - 1);
}

// The run's series, and the one-hot sets: each member of a set every run.
TEST(MetricsWriter, RunOutcomeAndWarnings) {
  RunReport run{"check", 1, Checked("vm", {}), {}, {}, {}, {}};
  run.check->outcome = check::CheckOutcome::kError;
  run.check->report.days_present = 5;  // one of them, say "archive", no date
  run.check->dated.present = 4;
  run.check->report.newest_day = "2023-12-01";
  run.check->dated.newest_start = 1701385200;
  run.check->report.read_errors = {{"logs/a", "input/output error"}, {"logs/b", "", true}};
  std::vector<Note> notes = {LinkedDayNote("logs/x"), LinkedDayNote("logs/y"), UnknownActionNote("x")};
  std::map<std::string, std::string> samples = Samples(MetricsText(run, notes, {1700000000.25, 0.5, "vm", ""}));
  EXPECT_EQ(samples["qv_run_timestamp_seconds{action=\"check\"}"], "1700000000.25");
  EXPECT_EQ(samples["qv_run_duration_seconds{action=\"check\"}"], "0.5");
  EXPECT_EQ(samples["qv_run_status{action=\"check\"}"], "1");
  EXPECT_EQ(samples["qv_build_info{action=\"check\",version=\"" QV_VERSION "\"}"], "1");
  EXPECT_EQ(samples["qv_info{action=\"check\",source_type=\"vm\",region=\"\"}"], "1");
  EXPECT_EQ(samples["qv_log_day_directories"], "4");
  EXPECT_EQ(samples["qv_log_newest_day_timestamp_seconds"], "1701385200");
  EXPECT_EQ(samples["qv_read_errors"], "2");
  for (const char* outcome : {"problems_found", "nothing_found", "client_not_running", "path_missing",
                              "not_a_directory", "unsupported_source_type", "error"}) {
    EXPECT_EQ(samples[std::string("qv_check_outcome{outcome=\"") + outcome + "\"}"],
              std::string(outcome) == "error" ? "1" : "0");
  }
  for (NoteKind kind : kNoteKinds) {
    std::string_view name = NoteKindName(kind);
    EXPECT_EQ(samples["qv_warning{action=\"check\",warning=\"" + std::string(name) + "\"}"],
              name == "linked_day" || name == "unknown_action" ? "1" : "0")
        << name;
  }
  // A network run has no check series, and a check no probes.
  EXPECT_EQ(samples.count("qv_probe_success"), 0u);
  std::string network = MetricsText({"network", 255, {}, {}, RegionError{}, {}, {}}, {}, {0, 0, "file", "mars-1"});
  EXPECT_EQ(network.find("qv_check_outcome"), std::string::npos);
  EXPECT_EQ(network.find("qv_problem_present"), std::string::npos);
}

// The files of the three actions stand in one directory: no series is in two
// of them. The region, where the run knows one, labels every series; where it
// does not, no series but qv_info names one.
TEST(MetricsWriter, ThreeFilesShareNoSeriesAndCarryTheRegion) {
  network::NetworkResult network{"cn-hangzhou", ParseSourceType("file"), {}};
  network::GroupResult data{network::EndpointGroup::kData, {"d.example.com", "", ""}, {}, {}, {}};
  data.tests = {Probe("d.example.com", network::NamePath::kPublic, 443, {true, "", true, "", {}, 1ms},
                      network::FailureReason::kNone)};
  network.groups = {data};
  diagnose::DiagnoseResult diagnosed;
  diagnosed.check = Checked("file", Seen(1, 1701385200, 1701385200));
  diagnosed.network = network;
  for (std::string region : {"cn-hangzhou", ""}) {
    SCOPED_TRACE("region \"" + region + "\"");
    RunReport check{"check", 0, Checked("file", Seen(1, 1701385200, 1701385200)), {}, {}, {}, {}};
    RunReport probes{"network", 0, {}, network, {}, {}, {}};
    RunReport diagnose{"diagnose", 0, {}, {}, {}, {}, diagnosed};
    std::map<std::string, std::string> seen;  // series to the action whose file holds it
    for (const RunReport* run : {&check, &probes, &diagnose}) {
      for (const auto& [series, value] : Samples(MetricsText(*run, {}, {0, 0, "file", region}))) {
        auto [at, fresh] = seen.emplace(series, run->action);
        EXPECT_TRUE(fresh) << series << " in " << at->second << "'s file and " << run->action << "'s";
        // The probes name the region they tested, and qv_info always has the label.
        if (!region.empty()) {
          EXPECT_NE(series.find("region=\"" + region + "\""), std::string::npos) << series;
        } else if (!series.starts_with("qv_info{") && !series.starts_with("qv_probe_")) {
          EXPECT_EQ(series.find("region="), std::string::npos) << series;
        }
      }
    }
    EXPECT_EQ(seen.count("qv_problem_failing_now{key=\"io_timeout\",type=\"network\",doclink=\"d\"" +
                         (region.empty() ? "" : ",region=\"" + region + "\"") + "}"),
              1u);
  }
}

// The error lines no recipe names, in check's file and diagnose's alike,
// counted and never a label: a template would make a series per kind.
TEST(MetricsWriter, UnknownErrorLinesAsTwoCounts) {
  check::CheckResult checked = Checked("vm", Seen(0, {}, {}));
  checked.report.unknown.lines = 5214;
  checked.report.unknown.kinds = 7;
  kinds::Kind kind;
  kind.pattern = "x509: <*>";
  kind.example = "x509: bad";
  checked.report.unknown.groups.push_back(kind);
  diagnose::DiagnoseResult diagnosed;
  diagnosed.check = checked;
  const struct {
    RunReport run;
    std::string lines;  // the sample of qv_unknown_error_lines, empty for none
    std::string kinds;
  } cases[] = {
      {{"check", 0, checked, {}, {}, {}, {}}, "5214", "7"},
      {{"check", 0, Checked("vm", Seen(1, {}, {})), {}, {}, {}, {}}, "0", "0"},
      {{"diagnose", 0, {}, {}, {}, {}, diagnosed}, "5214", "7"},
      {{"network", 0, {}, network::NetworkResult{}, {}, {}, {}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run.action);
    std::string text = MetricsText(c.run, {}, {0, 0, "vm", "cn-hangzhou"});
    std::map<std::string, std::string> samples = Samples(text);
    const std::string labels = "{action=\"" + c.run.action + "\",region=\"cn-hangzhou\"}";
    EXPECT_EQ(samples.count("qv_unknown_error_lines" + labels), c.lines.empty() ? 0u : 1u);
    EXPECT_EQ(samples.count("qv_unknown_error_kinds" + labels), c.kinds.empty() ? 0u : 1u);
    if (!c.lines.empty()) {
      EXPECT_EQ(samples["qv_unknown_error_lines" + labels], c.lines);
      EXPECT_EQ(samples["qv_unknown_error_kinds" + labels], c.kinds);
    }
    EXPECT_EQ(text.find("x509"), std::string::npos);
  }
}

// What a user types for -a, -t or -r reaches a label escaped, and as UTF-8.
TEST(MetricsWriter, LabelValuesAreEscapedAndUtf8) {
  const struct {
    std::string given;
    std::string label;
  } cases[] = {
      {R"(a"b)", R"(a\"b)"},
      {R"(a\b)", R"(a\\b)"},
      {"a\nb", R"(a\nb)"},
      {"云", "云"},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xe4\xba", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // cut short
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // overlong
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& c : cases) {
    std::string text = RunMetrics({c.given, 0, {}, {}, {}, {}, {}}, {0, 0, c.given, c.given});
    std::string expected = "qv_info{action=\"" + c.label + "\",source_type=\"" + c.label + "\",region=\"" + c.label + "\"} 1\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace qv
