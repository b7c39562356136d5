// The metrics file's series from decided runs, in-process: every catalogue key
// every run, days dated in local time, one reason per failed test, and label
// values that no -t or -r can break.
#include "output/metrics_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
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

// Local time is UTC+1 in winter and UTC+2 in summer here, so a day's start
// shows which offset it was taken at.
class MetricsWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_tz_;
};

const check::RecipeList kCatalogue = {
    {"i/o timeout", "", "s", "d", check::RecipeType::kNetwork, "S.", "io_timeout"},
    {"locked", "file", "s", "d", check::RecipeType::kSource, "S.", "file_in_use"},
    {"never", "", "s", "d", check::RecipeType::kSource, "S.", "never_seen"},
};

check::DailyDiagnosis Day(std::string date, std::vector<std::string> identifiers) {
  check::DailyDiagnosis day;
  day.date = std::move(date);
  for (const std::string& identifier : identifiers) day.tallies[identifier] = {1, 1, {}, {}};
  return day;
}

check::CheckResult Checked(std::string type, std::vector<check::DailyDiagnosis> days) {
  check::CheckResult check;
  check.source_type = ParseSourceType(type);
  check.log_path = "logs";
  check.outcome = days.empty() ? check::CheckOutcome::kNothingFound : check::CheckOutcome::kProblemsFound;
  check.report.dailyDiagInfo = std::move(days);
  return check;
}

TEST_F(MetricsWriter, ProblemsDatedByTheDaysThatHoldThem) {
  const struct {
    std::string name;
    check::CheckResult check;
    std::map<std::string, std::string> expected;  // series of the key io_timeout, by family
  } cases[] = {
      {"newest first; summer time",
       Checked("vm", {Day("2023-07-02", {"i/o timeout"}), Day("2023-07-01", {"locked"}),
                      Day("2023-03-26", {"i/o timeout"})}),
       {{"present", "1"}, {"days", "2"}, {"first", "1679785200"}, {"last", "1688248800"}}},
      {"a day named as no date counts but dates nothing",
       Checked("vm", {Day("latest", {"i/o timeout"}), Day("2023-02-30", {"i/o timeout"}),
                      Day("2023-01-15", {"i/o timeout"})}),
       {{"present", "1"}, {"days", "3"}, {"first", "1673737200"}, {"last", "1673737200"}}},
      {"undated only", Checked("vm", {Day("x", {"i/o timeout"})}), {{"present", "1"}, {"days", "1"}}},
      {"the single-file layout has no days", Checked("db", {Day("", {"i/o timeout"})}), {{"present", "1"}}},
      {"nothing found", Checked("vm", {}), {{"present", "0"}}},
  };
  const std::map<std::string, std::string> kFamilies = {
      {"present", "qv_problem_present"},
      {"days", "qv_problem_days"},
      {"first", "qv_problem_first_seen_timestamp_seconds"},
      {"last", "qv_problem_last_seen_timestamp_seconds"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> samples = Samples(ProblemMetrics(CheckEvidence(c.check, kCatalogue)));
    for (const auto& [short_name, family] : kFamilies) {
      auto found = samples.find(family + "{key=\"io_timeout\",type=\"network\"}");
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

network::TestRun Probe(std::string name, network::NamePath path, int port, net::PortCheckResult result) {
  return {std::move(name), path, port, std::move(result)};
}

TEST_F(MetricsWriter, EachTestHasOneReasonOrNone) {
  using Kind = net::AttemptOutcome::Kind;
  net::SocketAddress address = net::ParseAddress("192.0.2.1").value();
  network::NetworkResult network{"cn-hangzhou", ParseSourceType("db"), {}};
  network::GroupResult data{network::EndpointGroup::kData, {"d.example.com", "dv.example.com", ""}, {}, {}};
  data.tests = {
      Probe("d.example.com", network::NamePath::kPublic, 80, {true, "", true, "", {{address, Kind::kConnected, "", 12ms}}, 15ms}),
      Probe("dv.example.com", network::NamePath::kPrivate, 80, {false, "lookup: no such host", true, "no such host", {}, 2ms}),
      Probe("d.example.com", network::NamePath::kPublic, 443,
           {false, "connect: connection refused", true, "", {{address, Kind::kFailed, "connect: connection refused", {}}}, 1ms}),
      Probe("dv.example.com", network::NamePath::kPrivate, 443, {false, "i/o timeout", true, "", {{address, Kind::kTimedOut, "", {}}}, 3s}),
  };
  network::GroupResult tandem{network::EndpointGroup::kDatabaseControl, {"", "", ""}, {}, {}};
  tandem.tests = {Probe("", network::NamePath::kPrivate, 60305, {false, "empty name", false, "", {}, 0ms})};
  network.groups = {data, tandem};

  std::map<std::string, std::string> samples = Samples(ProbeMetrics(network));
  const struct {
    std::string labels;
    std::string success, duration, reason;
  } cases[] = {
      {R"(region="cn-hangzhou",group="data",path="public",port="80")", "1", "0.015", ""},
      {R"(region="cn-hangzhou",group="data",path="private",port="80")", "0", "0.002", "dns"},
      {R"(region="cn-hangzhou",group="data",path="public",port="443")", "0", "0.001", "refused"},
      {R"(region="cn-hangzhou",group="data",path="private",port="443")", "0", "3", "timeout"},
      {R"(region="cn-hangzhou",group="database_control",path="private",port="60305")", "0", "0", "not_offered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.labels);
    EXPECT_EQ(samples["qv_probe_success{" + c.labels + "}"], c.success);
    EXPECT_EQ(samples["qv_probe_duration_seconds{" + c.labels + "}"], c.duration);
    for (const char* reason : {"dns", "refused", "timeout", "unreachable", "not_offered"}) {
      EXPECT_EQ(samples["qv_probe_failure_reason{" + c.labels + ",reason=\"" + reason + "\"}"],
                reason == c.reason ? "1" : "0")
          << reason;
    }
  }
  EXPECT_EQ(samples.size(), std::size(cases) * 7);
}

// The run's series, and the one-hot sets: each member of a set every run.
TEST_F(MetricsWriter, RunOutcomeAndWarnings) {
  RunReport run{"check", 1, Checked("vm", {}), {}, {}, {}, {}};
  run.check->outcome = check::CheckOutcome::kError;
  run.check->report.days_present = 4;
  run.check->report.newest_day = "2023-12-01";
  run.check->report.read_errors = {{"logs/a", "input/output error"}, {"logs/b", "", true}};
  std::vector<Note> notes = {LinkedDayNote("logs/x"), LinkedDayNote("logs/y"), UnknownActionNote("x")};
  std::map<std::string, std::string> samples = Samples(MetricsText(run, notes, {1700000000.25, 0.5, "vm", ""}, {}));
  EXPECT_EQ(samples["qv_run_timestamp_seconds{action=\"check\"}"], "1700000000.25");
  EXPECT_EQ(samples["qv_run_duration_seconds{action=\"check\"}"], "0.5");
  EXPECT_EQ(samples["qv_run_status{action=\"check\"}"], "1");
  EXPECT_EQ(samples["qv_build_info{action=\"check\",version=\"" QV_VERSION "\"}"], "1");
  EXPECT_EQ(samples["qv_info{action=\"check\",source_type=\"vm\",region=\"\"}"], "1");
  EXPECT_EQ(samples["qv_log_days"], "4");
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
  std::string network = MetricsText({"network", 255, {}, {}, RegionError{}, {}, {}}, {}, {0, 0, "file", "mars-1"}, {});
  EXPECT_EQ(network.find("qv_check_outcome"), std::string::npos);
  EXPECT_EQ(network.find("qv_problem_present"), std::string::npos);
}

// What a user types for -a, -t or -r reaches a label escaped, and as UTF-8.
TEST_F(MetricsWriter, LabelValuesAreEscapedAndUtf8) {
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
