// The metrics file as node_exporter serves it: check and network runs with
// -metrics in a sandbox, their series fetched over HTTP and held against the
// same runs' -json; promtool's lint on every file; and writes that fail
// leave the old file as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"

namespace qv::testing {
namespace {

using Json = nlohmann::json;

const int kExporterPort = 19100;

// The samples of a /metrics page or a file, "name{labels}" to value.
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

// What promtool's lint says of the file at path: nothing, for every file qv writes.
std::string LintProblems(const std::string& path) {
  return RunCommand({"sh", "-c", "promtool check metrics < \"$0\" 2>&1", path}).out;
}

class MetricsNetns : public NetnsTest {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = MakeTempDir();
  }
  void TearDown() override {
    if (exporter_.pid > 0) {
      kill(exporter_.pid, SIGTERM);
      WaitCommand(exporter_);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // node_exporter on loopback with the textfile collector alone, reading dir_.
  void StartExporter() {
    exporter_ = StartCommand({"prometheus-node-exporter", "--web.listen-address=127.0.0.1:" + std::to_string(kExporterPort),
                              "--collector.disable-defaults", "--collector.textfile",
                              "--collector.textfile.directory=" + dir_});
    ASSERT_GT(exporter_.pid, 0) << exporter_.spawn_error;
    for (int k = 0; k < 100 && !Connects("127.0.0.1", kExporterPort); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(Connects("127.0.0.1", kExporterPort));
  }

  std::map<std::string, double> Scrape() {
    RunResult r = RunCommand({"python3", "-c",
                              "import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1]).read().decode())",
                              "http://127.0.0.1:" + std::to_string(kExporterPort) + "/metrics"});
    EXPECT_EQ(r.status, 0) << r.err;
    return Samples(r.out);
  }

  // What node_exporter serves of files (each in dir_, each lint-clean), once
  // it gathered them with no error: a series two files held would be served
  // all the same, and only logged, which stopping it brings out.
  std::map<std::string, double> ServedWithoutGatheringErrors(std::initializer_list<const char*> files) {
    for (const char* file : files) EXPECT_EQ(LintProblems(dir_ + file), "") << file;
    std::map<std::string, double> samples = Scrape();
    EXPECT_EQ(samples["node_textfile_scrape_error"], 0);
    kill(exporter_.pid, SIGTERM);
    RunResult exporter = WaitCommand(exporter_);
    exporter_.pid = -1;
    EXPECT_EQ(exporter.err.find("error gathering metrics"), std::string::npos) << exporter.err;
    EXPECT_EQ(exporter.err.find("collected before"), std::string::npos) << exporter.err;
    return samples;
  }

  std::string dir_;
  Started exporter_;
};

// Each run's series as node_exporter serves them say what its document says.
TEST_F(MetricsNetns, NodeExporterServesWhatTheJsonReportSays) {
  StartExporter();
  const std::string logs = QV_SOURCE_DIR "/examples/logs";
  RunResult check = RunQv({"-t", "vm", "-l", logs, "-json", "-metrics", dir_ + "/qv-check.prom"});
  RunResult network = RunQv({"-a", "network", "-r", "cn-hangzhou", "-t", "db", "-json", "-metrics", dir_ + "/qv-network.prom"});
  ASSERT_EQ(check.status, 0) << check.err;
  ASSERT_EQ(network.status, 0) << network.err;
  std::map<std::string, double> samples = ServedWithoutGatheringErrors({"/qv-check.prom", "/qv-network.prom"});

  // The check: every key once, 1 exactly where a finding names it.
  Json doc = Json::parse(check.out);
  std::set<std::string> found;
  for (const Json& day : doc["check"]["days"]) {
    for (const Json& finding : day["findings"]) found.insert(finding["key"]);
  }
  int keys = 0;
  std::regex present(R"re(qv_problem_present\{key="([a-z0-9_]+)",type="(network|source)"\})re");
  for (const auto& [series, value] : samples) {
    std::smatch match;
    if (!std::regex_match(series, match, present)) continue;
    ++keys;
    EXPECT_EQ(value, found.contains(match[1]) ? 1 : 0) << series;
  }
  EXPECT_EQ(keys, 20);
  EXPECT_FALSE(found.empty());
  EXPECT_EQ(samples["qv_check_outcome{outcome=\"" + doc["check"]["outcome"].get<std::string>() + "\"}"], 1);
  EXPECT_EQ(samples["qv_read_errors"], doc["check"]["read_errors"].size());
  EXPECT_EQ(samples["qv_info{action=\"check\",region=\"\",source_type=\"vm\"}"], 1);

  // The network: one success per test, and a reason exactly where it failed.
  doc = Json::parse(network.out);
  EXPECT_EQ(samples["qv_info{action=\"network\",region=\"cn-hangzhou\",source_type=\"db\"}"], 1);
  int tests = 0;
  for (const Json& group : doc["network"]["groups"]) {
    for (const Json& test : group["tests"]) {
      ++tests;
      // node_exporter serves labels in the order of their names.
      std::string before_reason = "group=\"" + group["group"].get<std::string>() + "\",path=\"" +
                                  test["path"].get<std::string>() + "\",port=\"" +
                                  std::to_string(test["port"].get<int>()) + "\"";
      std::string labels = before_reason + ",region=\"cn-hangzhou\"";
      SCOPED_TRACE(labels);
      // A group the region does not offer has its reason and no success.
      bool offered = test["outcome"] != "not_offered";
      ASSERT_EQ(samples.contains("qv_probe_success{" + labels + "}"), offered);
      if (offered) {
        EXPECT_EQ(samples["qv_probe_success{" + labels + "}"], test["reachable"].get<bool>() ? 1 : 0);
      }
      EXPECT_GE(samples["qv_probe_duration_seconds{" + labels + "}"], 0);
      double reasons = 0;
      for (const char* reason : {"dns", "refused", "timeout", "unreachable", "not_offered"}) {
        std::string series = "qv_probe_failure_reason{" + before_reason + ",reason=\"" + reason + "\",region=\"cn-hangzhou\"}";
        ASSERT_TRUE(samples.contains(series)) << series;
        reasons += samples[series];
      }
      EXPECT_EQ(reasons, test["reachable"].get<bool>() ? 0 : 1);
    }
  }
  EXPECT_GT(tests, 0);
  // Both runs' status, side by side under node_exporter's one name.
  EXPECT_EQ(samples["qv_run_status{action=\"check\"}"], 0);
  EXPECT_EQ(samples["qv_run_status{action=\"network\",region=\"cn-hangzhou\"}"], 0);
}

// The three files in one directory, as qv-monitor writes them: node_exporter
// gathers them with no error, the region labels each run's series, a key
// fails now exactly where diagnose's document says so, and the probes are the
// network run's alone.
TEST_F(MetricsNetns, DiagnoseBesideCheckAndNetwork) {
  StartExporter();
  const std::string logs = QV_SOURCE_DIR "/examples/logs";
  RunResult check = RunQv({"-t", "vm", "-l", logs, "-r", "cn-hangzhou", "-metrics", dir_ + "/qv-check.prom"});
  RunResult network =
      RunQv({"-a", "network", "-r", "cn-hangzhou", "-t", "vm", "-json", "-metrics", dir_ + "/qv-network.prom"});
  RunResult run = RunQv({"-a", "diagnose", "-t", "vm", "-l", logs, "-json", "-metrics", dir_ + "/qv-diagnose.prom"});
  ASSERT_EQ(check.status, 0) << check.err;
  ASSERT_EQ(network.status, 0) << network.err;
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, double> samples =
      ServedWithoutGatheringErrors({"/qv-check.prom", "/qv-network.prom", "/qv-diagnose.prom"});
  for (const char* action : {"check", "network", "diagnose"}) {
    EXPECT_EQ(samples[std::string("qv_run_status{action=\"") + action + "\",region=\"cn-hangzhou\"}"], 0) << action;
  }
  EXPECT_EQ(samples["qv_info{action=\"check\",region=\"cn-hangzhou\",source_type=\"vm\"}"], 1);
  EXPECT_EQ(samples.count("qv_log_day_directories{region=\"cn-hangzhou\"}"), 1u);
  Json doc = Json::parse(run.out);
  const Json& diagnose = doc["diagnose"];
  std::set<std::string> failing;
  for (const Json& problem : diagnose["problems"]) {
    if (problem["verdict"] == "ongoing" || problem["verdict"] == "last_seen" || problem["verdict"] == "failing_now") {
      failing.insert(problem["key"]);
    }
  }
  EXPECT_FALSE(failing.empty());
  int keys = 0;
  std::regex failing_now(
      R"re(qv_problem_failing_now\{doclink="https://[^"]+",key="([a-z0-9_]+)",region="cn-hangzhou",type="(network|source)"\})re");
  for (const auto& [series, value] : samples) {
    std::smatch match;
    if (!std::regex_match(series, match, failing_now)) continue;
    ++keys;
    EXPECT_EQ(value, failing.contains(match[1]) ? 1 : 0) << series;
  }
  EXPECT_EQ(keys, 20);
  const std::string region = diagnose["region"]["id"];
  EXPECT_EQ(region, "cn-hangzhou");
  EXPECT_EQ(samples["qv_info{action=\"diagnose\",region=\"" + region + "\",source_type=\"vm\"}"], 1);
  // One success per test the network run made of a group the region offers.
  size_t tests = 0, probes = 0;
  const Json tested = Json::parse(network.out);
  for (const Json& group : tested["network"]["groups"]) {
    for (const Json& test : group["tests"]) tests += test["outcome"] != "not_offered";
  }
  for (const auto& [series, value] : samples) {
    if (series.starts_with("qv_probe_success{")) ++probes;
  }
  EXPECT_EQ(probes, tests);
  EXPECT_GT(tests, 0u);
}

// A write that fails is a write error, status 1, and the old file stays
// whole, with nothing left beside it.
TEST_F(MetricsNetns, AFailedWriteLeavesTheOldFile) {
  const struct {
    std::string name;
    std::vector<std::vector<std::string>> after_old;  // commands once the old file is there
    std::string file;                                 // under the directory
    std::string cause;
  } cases[] = {
      {"a missing directory", {}, "gone/qv.prom", "no such file or directory"},
      // A read-only bind over it: a user namespace may not remount the tmpfs itself read-only.
      {"a read-only directory",
       {{"mount", "--bind", "{dir}", "{dir}"}, {"mount", "-o", "remount,bind,ro", "{dir}"}},
       "qv.prom",
       "read-only file system"},
      {"a full disk", {{"sh", "-c", "cat /dev/zero > {dir}/filler 2>/dev/null; true"}}, "qv.prom", "no space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = dir_ + "/" + std::to_string(&c - cases);
    std::filesystem::create_directory(dir);
    ASSERT_EQ(RunCommand({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", dir}).status, 0);
    const std::string old = "# an old file\nqv_run_status 0\n";
    WriteFile(dir + "/qv.prom", old);
    for (std::vector<std::string> command : c.after_old) {
      for (std::string& arg : command) arg = std::regex_replace(arg, std::regex("\\{dir\\}"), dir);
      ASSERT_EQ(RunCommand(command).status, 0);
    }
    auto listing = [&] {
      std::set<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
      return names;
    };
    std::set<std::string> before = listing();
    RunResult r = RunQv({"-t", "vm", "-l", QV_SOURCE_DIR "/examples/logs", "-metrics", dir + "/" + c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qv: write error: " + dir + "/" + c.file + ": " + c.cause + "\n");
    EXPECT_FALSE(r.out.empty());  // the report itself was written
    EXPECT_EQ(ReadFile(dir + "/qv.prom"), old);
    EXPECT_EQ(listing(), before);
    while (RunCommand({"umount", dir}).status == 0) {
    }
  }
}

}  // namespace
}  // namespace qv::testing
