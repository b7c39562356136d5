// The fleet playbook end to end: ansible-playbook runs it against hosts on this
// machine, one of them reached over an sshd of the test's own, inside a private
// network namespace where the region's names lead to listeners on loopback.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <tuple>

#include "testing/log_tree.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPlaybook = std::string(QV_SOURCE_DIR) + "/contrib/ansible/qv-fleet.yml";
const std::string kSshAddress = "127.0.0.2";

// cn-hangzhou's names on loopback addresses of their own, as the network tests have them.
const std::string kHosts =
    "127.0.0.1 localhost\n"
    "127.0.0.11 vlt.cn-hangzhou.example.com\n127.0.0.12 vlt-vpc.cn-hangzhou.example.com\n"
    "127.0.0.21 mqtt.vlt.cn-hangzhou.example.com\n127.0.0.22 mqtt-vpc.vlt.cn-hangzhou.example.com\n"
    "127.0.0.31 depot.cn-hangzhou.example.com\n127.0.0.32 depot-internal.cn-hangzhou.example.com\n";
const std::string kTandem = "198.51.100.14";

// Every process the test starts descends from it. As their subreaper it also
// inherits those whose parents end first (an ansible worker, an sshd session),
// and on leaving it kills and reaps whatever is still there.
class Descendants {
 public:
  Descendants() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Descendants() {
    for (std::vector<pid_t> children; !(children = Children()).empty();) {
      for (pid_t pid : children) kill(pid, SIGKILL);
      for (pid_t pid : children) waitpid(pid, nullptr, 0);
    }
  }
  Descendants(const Descendants&) = delete;
  Descendants& operator=(const Descendants&) = delete;

 private:
  static std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      std::string text = ReadFile(entry.path() / "stat");
      size_t end = text.rfind(')');  // the command name may hold anything
      if (end == std::string::npos) continue;
      std::istringstream rest(text.substr(end + 1));
      std::string state;
      pid_t parent = 0;
      if (rest >> state >> parent && parent == getpid()) children.push_back(std::stoi(entry.path().filename()));
    }
    return children;
  }
};

// A single-quoted YAML scalar.
std::string Yaml(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Program(const std::string& name, const std::string& package) {
  std::string path = FindProgram(name);
  for (const char* dir : {"/usr/sbin/", "/sbin/"}) {
    if (path.empty() && access((dir + name).c_str(), X_OK) == 0) path = dir + name;
  }
  if (path.empty()) ADD_FAILURE() << name << " is missing: install " << package;
  return path;
}

// The connection times of a network document, which differ from run to run.
std::string WithoutTimes(std::string document) {
  static const RE2 kElapsed(R"("elapsed_ms":\d+)");
  RE2::GlobalReplace(&document, kElapsed, R"("elapsed_ms":0)");
  return document;
}

// A field of the playbook's CSV files: quoted where it holds a comma, a quote,
// a line break or leading or trailing blanks, its quotes doubled.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || (text.front() != ' ' && text.back() != ' '))) {
    return text;
  }
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += ',';
    line += CsvField(field);
  }
  return line + "\n";
}

// sshd separates privileges by changing to its own user, which a user
// namespace that maps only this user cannot do.
bool InInitialUserNamespace() {
  std::istringstream map(ReadFile("/proc/self/uid_map"));
  long inside = -1, outside = -1, count = 0;
  return map >> inside >> outside >> count && inside == 0 && outside == 0 && count == 4294967295L;
}

// How ansible-playbook runs in these tests: in work, with a home, a
// configuration and temporary directories of its own, every host at once.
RunOptions PlaybookOptions(const LogTree& work, const std::string& ssh_args) {
  work.Dir("home");
  WriteFile(work.Path("ansible.cfg"), "");
  RunOptions options;
  options.cwd = work.root;
  options.timeout_seconds = 300;
  options.env = {"HOME=" + work.Path("home"),
                 "ANSIBLE_CONFIG=" + work.Path("ansible.cfg"),
                 "ANSIBLE_LOCAL_TEMP=" + work.Path("ansible-local"),
                 "ANSIBLE_REMOTE_TEMP=" + work.Path("ansible-remote"),
                 "ANSIBLE_SSH_ARGS=" + ssh_args,
                 "ANSIBLE_STDOUT_CALLBACK=default",
                 "ANSIBLE_CALLBACKS_ENABLED=",
                 "ANSIBLE_SHOW_CUSTOM_STATS=True",
                 "ANSIBLE_FORKS=10",  // every host at once
                 "ANSIBLE_PIPELINING=True",
                 "ANSIBLE_NOCOLOR=1",
                 "LC_ALL=C.UTF-8"};
  return options;
}

// The recap's line of each host: changed, unreachable, failed.
std::map<std::string, std::tuple<int, int, int>> Recap(const std::string& out) {
  std::map<std::string, std::tuple<int, int, int>> recap;
  static const RE2 kRecap(R"((?m)^([\w-]+)\s+: ok=\d+\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+))");
  re2::StringPiece rest(out);
  std::string host;
  for (int changed, unreachable, failed; RE2::FindAndConsume(&rest, kRecap, &host, &changed, &unreachable, &failed);) {
    recap[host] = {changed, unreachable, failed};
  }
  return recap;
}

// The lines of the table ansible-playbook prints, each a JSON string in the
// debug task's list, without the padding between the columns.
std::vector<std::vector<std::string>> Table(const std::string& out) {
  std::vector<std::vector<std::string>> table;
  size_t start = out.find("\"msg\": [\n        \"host  ");
  if (start == std::string::npos) return table;
  std::istringstream lines(out.substr(start));
  std::string line;
  std::getline(lines, line);
  for (; std::getline(lines, line) && line != "    ]";) {
    line = line.substr(line.find('"'));
    if (line.back() == ',') line.pop_back();
    std::string text = nlohmann::json::parse(line).get<std::string>();
    std::vector<std::string> fields;
    static const RE2 kColumns("^(.*?)  +");
    re2::StringPiece rest(text);
    for (std::string field; fields.size() < 4 && RE2::Consume(&rest, kColumns, &field);) fields.push_back(field);
    fields.emplace_back(rest);
    table.push_back(fields);
  }
  return table;
}

class QvFleet : public NetnsTest {};

// One host per path through the playbook: problems in the dated layout, with
// diagnose too (a local host); in the single file (over SSH), with qv_fail_on;
// nothing found (the default source type, a log path that needs CSV quoting);
// a failed read with a region qv does not know; a qv that fails without a
// document and runs no network action; and a log path that is one day's
// directory, in Chinese.
TEST_F(QvFleet, RunsQvOnEveryHostAndGathersDocumentsAndSummary) {
  if (!InInitialUserNamespace()) GTEST_SKIP() << "sshd needs root in the initial user namespace";
  Descendants descendants;
  // Only the test's own files in /tmp, where the hosts' temporary directories
  // go, and a /run with the directory sshd separates privileges in.
  CoverWithEmptyDir("/tmp");
  CoverWithEmptyDir("/run");
  ASSERT_EQ(mkdir("/run/sshd", 0755), 0);
  setenv("TMPDIR", "/tmp", 1);

  const std::string ansible = Program("ansible-playbook", "ansible-core");
  const std::string sshd = Program("sshd", "openssh-server");
  const std::string keygen = Program("ssh-keygen", "openssh-client");
  ASSERT_FALSE(ansible.empty() || sshd.empty() || keygen.empty());

  SetHosts(kHosts);
  AddLoopbackAddress(kTandem);
  std::vector<UniqueFd> listeners;
  for (const auto& [ip, port] : std::vector<std::pair<std::string, int>>{
           {"127.0.0.11", 443}, {"127.0.0.12", 443}, {"127.0.0.21", 1883}, {"127.0.0.21", 443},
           {"127.0.0.31", 80}, {"127.0.0.32", 443}, {kTandem, 60305}}) {
    listeners.push_back(Listen(ip, port));
  }

  LogTree work;
  const std::string ssh = work.Path("ssh");
  work.Dir("ssh");
  for (const char* key : {"host_key", "client_key"}) {
    RunResult made = RunCommand({keygen, "-q", "-t", "ed25519", "-N", "", "-C", "qv-fleet-test", "-f",
                                 ssh + "/" + key});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  WriteFile(ssh + "/authorized_keys", ReadFile(ssh + "/client_key.pub"));
  WriteFile(ssh + "/known_hosts", kSshAddress + " " + ReadFile(ssh + "/host_key.pub"));
  WriteFile(ssh + "/sshd_config",
            "ListenAddress " + kSshAddress + ":22\n"
            "HostKey " + ssh + "/host_key\n"
            "AuthorizedKeysFile " + ssh + "/authorized_keys\n"
            "PidFile none\nStrictModes no\nPermitRootLogin prohibit-password\n"
            "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
            "PermitTTY no\nPrintMotd no\nSubsystem sftp internal-sftp\nLogLevel ERROR\n");
  Started server = StartCommand({sshd, "-D", "-e", "-f", ssh + "/sshd_config"});
  ASSERT_GT(server.pid, 0) << server.spawn_error;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Connects(kSshAddress, 22) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(Connects(kSshAddress, 22)) << "sshd does not listen";

  // The packages as `make package` writes them, for the hosts without qv_binary.
  RunResult packed = RunCommand({QV_CPACK, "--config", QV_CPACK_CONFIG, "-G", "TGZ", "-B", work.Path("packages")});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;

  LogTree alpha, bravo, charlie, delta, foxtrot;
  alpha.File("2023-05-17/job_1.log", TimeoutLine("depot.cn-hangzhou.example.com") + kQuietLine);
  alpha.File("2023-05-17/job_2.log", TimeoutLine("depot.cn-hangzhou.example.com"));
  alpha.File("2023-05-16/job_3.log", kSkewLine + TimeoutLine("vlt.cn-hangzhou.example.com"));
  bravo.File("agent.log", kQuietLine + kLockLine + TimeoutLine("depot.cn-hangzhou.example.com"));
  const std::string charlie_logs = charlie.Path("logs, \"charlie\"");
  charlie.File("logs, \"charlie\"/2023-05-17/job_4.log", kQuietLine);
  foxtrot.File("2023-05-17/job_5.log", TimeoutLine("depot.cn-hangzhou.example.com"));
  const std::string foxtrot_logs = foxtrot.Path("2023-05-17");
  delta.Dir("empty");
  const std::string delta_logs = delta.Path("empty");
  WriteFile(work.Path("broken-qv"), "#!/bin/sh\necho 'internal error: the scan engine failed' >&2\nexit 2\n");
  work.Mode("broken-qv", 0755);

  WriteFile(work.Path("inventory.yml"),
            "all:\n"
            "  vars:\n"
            "    ansible_connection: local\n"
            "    ansible_python_interpreter: /usr/bin/python3\n"
            "    qv_region: cn-hangzhou\n"
            "  hosts:\n"
            "    alpha:\n      qv_source_type: vm\n      qv_log_dir: " + Yaml(alpha.root) + "\n"
            "      qv_actions: check, network,diagnose\n"
            "    bravo:\n      ansible_connection: ssh\n      ansible_host: " + kSshAddress + "\n"
            "      ansible_user: root\n      ansible_ssh_use_tty: false\n"
            "      ansible_ssh_private_key_file: " + Yaml(ssh + "/client_key") + "\n"
            "      qv_source_type: db\n      qv_log_dir: " + Yaml(bravo.root) + "\n"
            "      qv_fail_on: [problems, unreachable]\n"
            "    charlie:\n      qv_log_dir: " + Yaml(charlie_logs) + "\n"
            "    delta:\n      qv_source_type: db\n      qv_log_dir: " + Yaml(delta_logs) + "\n"
            "      qv_region: xx-nowhere\n"
            "    echo:\n      qv_binary: " + Yaml(work.Path("broken-qv")) + "\n      qv_region: ''\n"
            "    foxtrot:\n      qv_log_dir: " + Yaml(foxtrot_logs) + "\n      qv_region: ''\n      qv_lang: zh\n");
  // What an earlier run left: a document that this run does not write.
  work.File("results/echo-network.json", "{}\n");

  RunOptions options = PlaybookOptions(work, "-F none -o ControlMaster=no -o BatchMode=yes -o IdentitiesOnly=yes "
                                             "-o GlobalKnownHostsFile=/dev/null -o UserKnownHostsFile=" + ssh +
                                             "/known_hosts");
  const std::vector<std::string> tmp_before = Entries("/tmp");
  RunResult run = RunCommand({ansible, "-i", "inventory.yml", kPlaybook, "-e",
                              "qv_packages_dir=" + work.Path("packages"), "-e", "qv_fleet_dir=results"},
                             options);
  SCOPED_TRACE("ansible-playbook printed:\n" + run.out + run.err);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 2);  // some hosts failed

  // The hosts where qv completed succeed, unless qv_fail_on says otherwise.
  // Nothing stays changed on a host.
  EXPECT_EQ(Recap(run.out), (std::map<std::string, std::tuple<int, int, int>>{{"alpha", {0, 0, 0}},
                                                                             {"bravo", {0, 0, 1}},
                                                                             {"charlie", {0, 0, 0}},
                                                                             {"delta", {0, 0, 1}},
                                                                             {"echo", {0, 0, 1}},
                                                                             {"foxtrot", {0, 0, 0}}}));

  // Each document is what qv prints when run here with the same arguments, in
  // the language the host asks for.
  const struct {
    std::string host, action;
    std::vector<std::string> args;
  } documents[] = {
      {"alpha", "check", {"-a", "check", "-lang", "en", "-t", "vm", "-l", alpha.root}},
      {"alpha", "network", {"-a", "network", "-r", "cn-hangzhou", "-lang", "en", "-t", "vm", "-l", alpha.root}},
      {"alpha", "diagnose", {"-a", "diagnose", "-r", "cn-hangzhou", "-lang", "en", "-t", "vm", "-l", alpha.root}},
      {"bravo", "check", {"-a", "check", "-lang", "en", "-t", "db", "-l", bravo.root}},
      {"bravo", "network", {"-a", "network", "-r", "cn-hangzhou", "-lang", "en", "-t", "db", "-l", bravo.root}},
      {"charlie", "check", {"-a", "check", "-lang", "en", "-t", "file", "-l", charlie_logs}},
      {"charlie", "network", {"-a", "network", "-r", "cn-hangzhou", "-lang", "en", "-t", "file", "-l", charlie_logs}},
      {"delta", "check", {"-a", "check", "-lang", "en", "-t", "db", "-l", delta_logs}},
      {"delta", "network", {"-a", "network", "-r", "xx-nowhere", "-lang", "en", "-t", "db", "-l", delta_logs}},
      {"foxtrot", "check", {"-a", "check", "-lang", "zh", "-t", "file", "-l", foxtrot_logs}},
  };
  const std::string results = work.Path("results");
  std::map<std::string, nlohmann::json> direct_documents;  // by host-action
  for (const auto& d : documents) {
    SCOPED_TRACE(d.host + " " + d.action);
    std::vector<std::string> args = {"-json"};
    args.insert(args.end(), d.args.begin(), d.args.end());
    RunResult direct = RunQv(args);
    std::string fetched = ReadFile(results + "/" + d.host + "-" + d.action + ".json");
    ASSERT_FALSE(direct.out.empty());
    EXPECT_EQ(d.action == "check" ? fetched : WithoutTimes(fetched),
              d.action == "check" ? direct.out : WithoutTimes(direct.out));
    direct_documents[d.host + "-" + d.action] = nlohmann::json::parse(direct.out);
  }
  EXPECT_EQ(ReadFile(results + "/echo-check.json"), "");
  EXPECT_EQ(Entries(results), (std::vector<std::string>{
                                  "alpha-check.json", "alpha-diagnose.json", "alpha-network.json",
                                  "bravo-check.json", "bravo-network.json", "charlie-check.json",
                                  "charlie-network.json", "delta-check.json", "delta-network.json",
                                  "echo-check.json", "fleet.html", "foxtrot-check.json", "rollup.csv",
                                  "summary.csv", "unknown.csv"}));
  // The page's own tests are fleet_page_test.py's; here, that the play wrote it for every host.
  const std::string page = ReadFile(results + "/fleet.html");
  for (const char* name : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"}) {
    EXPECT_NE(page.find(std::string("{\"host\":\"") + name + "\""), std::string::npos) << name;
  }

  // The key of each problem as the findings carry it, their identifier where
  // they carry none.
  std::map<std::string, std::string> keys;
  for (const auto& [name, doc] : direct_documents) {
    for (const nlohmann::json& day : doc.value("check", nlohmann::json::object()).value("days", nlohmann::json::array())) {
      for (const nlohmann::json& finding : day.at("findings")) {
        std::string identifier = finding.at("identifier");
        keys[identifier] = finding.value("key", identifier);
      }
    }
  }
  const std::string timeout = "i/o timeout";
  const std::string skew = "The difference between the request time and the current time is too large.";
  const std::string lock = "failed to execute query LOCK TABLES FOR BACKUP:";
  auto message = [&](const std::string& name) { return direct_documents[name]["check"].value("message", ""); };
  // What diagnose tells of a problem now is its own tests' business.
  auto verdict = [&](const std::string& identifier) {
    for (const nlohmann::json& problem : direct_documents["alpha-diagnose"]["diagnose"]["problems"]) {
      if (problem.at("identifier") == identifier) return problem.value("verdict", "");
    }
    return std::string("not diagnosed");
  };

  // The hosts where qv did not complete fail with qv's own words, and so does
  // one whose qv completed where qv_fail_on says so.
  const std::string stamp = R"("msg": "\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
  for (const std::string& failure : std::vector<std::string>{
           R"(failed: \[delta\] \(item=check\) => .*)" + stamp + RE2::QuoteMeta("open " + delta_logs +
            "/agent.log: no such file or directory\"}"),
           R"(failed: \[delta\] \(item=network\) => .*"msg": "Not supported region: xx-nowhere"\})",
           R"(failed: \[echo\] \(item=check\) => .*"msg": "internal error: the scan engine failed"\})",
           R"(fatal: \[bravo\]: FAILED! => .*"msg": ")" +
               RE2::QuoteMeta("qv_fail_on problems: qv found " + keys[timeout] + "; " + keys[lock] + "\"}")}) {
    EXPECT_TRUE(RE2::PartialMatch(run.out, "(?m)^" + failure + "$")) << failure;
  }

  const std::string one_day =
      foxtrot_logs + " holds no day directories: is it one day's directory, or a database layout (-t db)?";
  struct Row {
    std::string host, action, status, outcome, warnings, details;
  };
  // Each host's rows, the hosts by status, then in inventory order.
  const std::vector<Row> rows = {
      {"alpha", "check", "0", "problems_found", "", timeout + " (2 days); " + skew + " (1 day)"},
      {"alpha", "network", "0", "tested", "",
       "control_api:both;messaging:public_only;data/80:public_only;data/443:private_only"},
      {"alpha", "diagnose", "0", "problems_found", "",
       timeout + ": " + verdict(timeout) + ", last seen 2023-05-17; " + skew + ": " + verdict(skew) +
           ", last seen 2023-05-16"},
      {"bravo", "check", "0", "problems_found", "", timeout + "; " + lock},
      {"bravo", "network", "0", "tested", "",
       "messaging:public_only;data/80:public_only;data/443:private_only;database_control:reachable"},
      {"delta", "check", "1", "error", "", "open " + delta_logs + "/agent.log: no such file or directory"},
      {"delta", "network", "255", "region_unsupported", "", "Not supported region: xx-nowhere"},
      {"echo", "check", "2", "no_document", "", "internal error: the scan engine failed"},
      {"foxtrot", "check", "0", "nothing_found", one_day, message("foxtrot-check")},
      {"charlie", "check", "0", "nothing_found", "", message("charlie-check")},
      {"charlie", "network", "0", "tested", "", "messaging:public_only;data/80:public_only;data/443:private_only"}};
  // Each host's status, region, where the region came from and newest log day.
  const std::map<std::string, std::vector<std::string>> hosts = {
      {"alpha", {"needs attention", "cn-hangzhou", "inventory", "2023-05-17"}},
      {"bravo", {"needs attention", "cn-hangzhou", "inventory", ""}},
      {"delta", {"needs attention", "xx-nowhere", "inventory", ""}},
      {"echo", {"needs attention", "", "", ""}},
      {"foxtrot", {"watch", "", "", ""}},
      {"charlie", {"ok", "cn-hangzhou", "inventory", ""}}};
  std::string csv = "host,action,status,outcome,warnings,details,host_status,region,region_from,newest_day\n";
  for (const Row& row : rows) {
    const std::vector<std::string>& host = hosts.at(row.host);
    csv += CsvLine({row.host, row.action, row.status, row.outcome, row.warnings, row.details, host[0], host[1], host[2],
                    host[3]});
  }
  EXPECT_EQ(ReadFile(results + "/summary.csv"), csv);

  // One line per outcome and per problem across the fleet, on the most hosts first.
  std::vector<std::vector<std::string>> once = {{keys[lock], "1", "", "bravo", "problem"},
                                                {keys[skew], "1", "2023-05-16", "alpha", "problem"}};
  std::sort(once.begin(), once.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a[0].begin(), a[0].end(), b[0].begin(), b[0].end(),
                                        [](char x, char y) { return tolower(x) < tolower(y); });
  });
  std::string rollup = "key,hosts,newest_day,host_names,kind\n" +
                       CsvLine({"error", "2", "", "delta echo", "outcome"}) +
                       CsvLine({keys[timeout], "2", "2023-05-17", "alpha bravo", "problem"});
  for (const std::vector<std::string>& line : once) rollup += CsvLine(line);
  EXPECT_EQ(ReadFile(results + "/rollup.csv"), rollup);

  // One line per template of error lines qv does not know, across the hosts'
  // documents: a host once (its larger count, where check and diagnose both
  // walked), on the most hosts first, then the most lines, then by template.
  struct Template {
    std::vector<std::string> hosts;
    std::map<std::string, int64_t> lines;
    std::string newest_day;
  };
  std::map<std::string, Template> templates;
  for (const Row& row : rows) {
    auto doc = direct_documents.find(row.host + "-" + row.action);
    if (doc == direct_documents.end() || !doc->second.contains("check")) continue;
    for (const nlohmann::json& kind : doc->second["check"]["unknown"]["groups"]) {
      Template& entry = templates[kind["template"].get<std::string>()];
      if (std::find(entry.hosts.begin(), entry.hosts.end(), row.host) == entry.hosts.end()) entry.hosts.push_back(row.host);
      entry.lines[row.host] = std::max(entry.lines[row.host], kind["lines"].get<int64_t>());
      entry.newest_day = std::max(entry.newest_day, kind["last_day"].is_null() ? "" : kind["last_day"].get<std::string>());
    }
  }
  std::vector<std::pair<std::string, Template>> ordered(templates.begin(), templates.end());
  auto total = [](const Template& t) {
    int64_t sum = 0;
    for (const auto& [host, lines] : t.lines) sum += lines;
    return sum;
  };
  std::stable_sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
    return std::make_pair(a.second.hosts.size(), total(a.second)) > std::make_pair(b.second.hosts.size(), total(b.second));
  });
  std::string unknown = "template,hosts,lines,newest_day,host_names\n";
  for (const auto& [text, entry] : ordered) {
    std::string names;
    for (size_t k = 0; k < entry.hosts.size() && k < 10; ++k) names += (k ? " " : "") + entry.hosts[k];
    unknown += CsvLine({text, std::to_string(entry.hosts.size()), std::to_string(total(entry)), entry.newest_day, names});
  }
  EXPECT_EQ(ReadFile(results + "/unknown.csv"), unknown);

  // The table among what ansible-playbook prints, one line per host in the
  // same order, each a JSON string, the columns before the details padded to
  // their widest entry; a clean host in one short word.
  const std::vector<std::vector<std::string>> table = {
      {"host", "status", "region", "newest_day", "details"},
      {"alpha", "needs attention", "cn-hangzhou (inventory)", "2023-05-17",
       "problems: " + keys[timeout] + " (" + verdict(timeout) + "), " + keys[skew] + " (" + verdict(skew) + ")"},
      {"bravo", "needs attention", "cn-hangzhou (inventory)", "-", "problems: " + keys[timeout] + ", " + keys[lock]},
      {"delta", "needs attention", "xx-nowhere (inventory)", "-",
       "check: open " + delta_logs + "/agent.log: no such file or directory | network: Not supported region: xx-nowhere"},
      {"echo", "needs attention", "-", "-", "check: internal error: the scan engine failed"},
      {"foxtrot", "watch", "-", "-", "警告：" + one_day},
      {"charlie", "ok", "cn-hangzhou (inventory)", "-", "nothing found"}};
  std::vector<size_t> widths(4);
  for (const std::vector<std::string>& line : table) {
    for (size_t i = 0; i < widths.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  std::string printed = "    \"msg\": [\n";
  for (size_t r = 0; r < table.size(); ++r) {
    std::string line;
    for (size_t i = 0; i < widths.size(); ++i) line += table[r][i] + std::string(widths[i] + 2 - table[r][i].size(), ' ');
    printed += "        " + nlohmann::json(line + table[r][4]).dump() + (r + 1 < table.size() ? ",\n" : "\n");
  }
  EXPECT_NE(run.out.find(printed + "    ]\n"), std::string::npos) << printed;

  // A host whose run left warnings is pointed out and counted in the stats,
  // not shown as changed.
  EXPECT_TRUE(RE2::PartialMatch(run.out, "(?m)^ok: \\[foxtrot\\] => \\{\\n    \"msg\": \\[\\n        " +
                                             RE2::QuoteMeta(nlohmann::json(one_day).dump()) + "\\n    \\]"))
      << one_day;
  EXPECT_TRUE(RE2::PartialMatch(run.out, R"(RUN: \{\s*"qv_warnings": \{\s*"foxtrot": 1\s*\}\s*\})"));

  // qv is gone from every host, the failed ones too, and so are the packages
  // unpacked on the controller.
  EXPECT_EQ(Entries("/tmp"), tmp_before);
}

// One host per status diagnose tells apart, each with qv_fail_on words that
// must or must not fail it: healthy; a problem of the newest day whose endpoint
// fails now (ongoing); one of an older day whose endpoint connects now
// (recovered), under the words that spare it and under problems, which does
// not; logs a month old (stale); no client in the process list (not running);
// a region whose tables name no endpoint for the messaging group, which
// unreachable never fails; a region typo. Then
// -e replacing a host's region is said in its row.
TEST_F(QvFleet, TellsEachHostsStatusAndFailsItOnlyWhereQvFailOnSays) {
  Descendants descendants;
  CoverWithEmptyDir("/tmp");
  setenv("TMPDIR", "/tmp", 1);
  const std::string ansible = Program("ansible-playbook", "ansible-core");
  ASSERT_FALSE(ansible.empty());

  // cn-hangzhou's names as above, but depot's public name has nothing on 443;
  // ap-south-1 has names for the data group alone.
  SetHosts(kHosts + "127.0.0.41 depot.ap-south-1.example.com\n127.0.0.42 depot-internal.ap-south-1.example.com\n");
  std::vector<UniqueFd> listeners;
  for (const auto& [ip, port] : std::vector<std::pair<std::string, int>>{
           {"127.0.0.11", 443}, {"127.0.0.12", 443}, {"127.0.0.21", 1883}, {"127.0.0.21", 443},
           {"127.0.0.31", 80}, {"127.0.0.32", 443}, {"127.0.0.41", 80}, {"127.0.0.41", 443}}) {
    listeners.push_back(Listen(ip, port));
  }

  const std::string today = DaysAgo(0), yesterday = DaysAgo(1), older = DaysAgo(3), month = DaysAgo(30);
  const std::string failing = TimeoutLine("depot.cn-hangzhou.example.com");      // refused now
  const std::string connects = TimeoutLine("depot-internal.cn-hangzhou.example.com");  // connects now
  LogTree healthy, ongoing, recovered, stale, apsouth, work;
  healthy.File(yesterday + "/job.log", kQuietLine);
  ongoing.File(older + "/job.log", kQuietLine);
  ongoing.File(today + "/job.log", failing);
  recovered.File(older + "/job.log", connects);
  recovered.File(today + "/job.log", kQuietLine);
  stale.File(month + "/job.log", failing);
  WrittenDaysAgo(stale, month, 30);
  apsouth.File(yesterday + "/job.log", kQuietLine);

  auto host = [](const std::string& name, const std::string& logs, const std::string& region,
                 const std::string& fail_on) {
    return "    " + name + ":\n" + (logs.empty() ? "" : "      qv_log_dir: " + Yaml(logs) + "\n") +
           "      qv_region: " + region + "\n      qv_fail_on: [" + fail_on + "]\n";
  };
  const std::string all_words = "problems, ongoing, failing_now, not_running, stale, unreachable";
  WriteFile(work.Path("inventory.yml"),
            "all:\n  vars:\n    ansible_connection: local\n    ansible_python_interpreter: /usr/bin/python3\n"
            "    qv_actions: diagnose\n    qv_lang: en\n  hosts:\n" +
                host("healthy", healthy.root, "cn-hangzhou", all_words) +
                host("ongoing", ongoing.root, "cn-hangzhou", "ongoing") +
                host("recovered", recovered.root, "cn-hangzhou", "ongoing, failing_now, stale, unreachable") +
                host("recovered-strict", recovered.root, "cn-hangzhou", "problems") +
                host("stale", stale.root, "cn-hangzhou", "ongoing, stale") +
                host("not-running", "", "cn-hangzhou", "not_running") +
                host("ap-south", apsouth.root, "ap-south-1", "unreachable") +
                host("typo", healthy.root, "cn-hangzou", ""));
  RunOptions options = PlaybookOptions(work, "");
  const std::vector<std::string> playbook = {ansible, "-i", "inventory.yml", kPlaybook, "-e",
                                             "qv_binary=" + QvPath(), "-e", "qv_fleet_dir=results"};
  const auto started = std::chrono::steady_clock::now();
  RunResult run = RunCommand(playbook, options);
  SCOPED_TRACE("ansible-playbook printed:\n" + run.out + run.err);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

  const std::string io_timeout = "io_timeout";
  EXPECT_EQ(Recap(run.out), (std::map<std::string, std::tuple<int, int, int>>{{"healthy", {0, 0, 0}},
                                                                             {"ongoing", {0, 0, 1}},
                                                                             {"recovered", {0, 0, 0}},
                                                                             {"recovered-strict", {0, 0, 1}},
                                                                             {"stale", {0, 0, 1}},
                                                                             {"not-running", {0, 0, 1}},
                                                                             {"ap-south", {0, 0, 0}},
                                                                             {"typo", {0, 0, 1}}}));
  for (const std::string& failure : std::vector<std::string>{
           R"(fatal: \[ongoing\]: FAILED! => .*"msg": "qv_fail_on ongoing: io_timeout"\})",
           R"(fatal: \[recovered-strict\]: FAILED! => .*"msg": "qv_fail_on problems: qv found io_timeout"\})",
           R"(fatal: \[stale\]: FAILED! => .*"msg": "qv_fail_on stale: the newest log day is 30 days old"\})",
           R"(fatal: \[not-running\]: FAILED! => .*"msg": "qv_fail_on not_running: client_not_running"\})",
           R"(failed: \[typo\] \(item=diagnose\) => .*"msg": "Not supported region: cn-hangzou"\})"}) {
    EXPECT_TRUE(RE2::PartialMatch(run.out, "(?m)^" + failure + "$")) << failure;
  }

  const std::vector<std::vector<std::string>> table = {
      {"host", "status", "region", "newest_day", "details"},
      {"ongoing", "needs attention", "cn-hangzhou (inventory)", today, "problems: io_timeout (ongoing)"},
      {"recovered-strict", "needs attention", "cn-hangzhou (inventory)", today, "problems: io_timeout (recovered)"},
      {"stale", "needs attention", "cn-hangzhou (inventory)", month,
       "logs stale: the newest day is 30 days old | problems: io_timeout (last_seen) | warnings: the newest log day is "
       "30 days old: the client may have stopped logging or logs elsewhere; no problem is called ongoing"},
      {"not-running", "needs attention", "cn-hangzhou (inventory)", "-", "the client is not running"},
      {"typo", "needs attention", "cn-hangzou (inventory)", "-", "diagnose: Not supported region: cn-hangzou"},
      {"recovered", "watch", "cn-hangzhou (inventory)", today, "problems: io_timeout (recovered)"},
      {"healthy", "ok", "cn-hangzhou (inventory)", yesterday, "nothing found"},
      {"ap-south", "ok", "ap-south-1 (inventory)", yesterday, "not offered: messaging"}};
  EXPECT_EQ(Table(run.out), table);

  EXPECT_EQ(ReadFile(work.Path("results/rollup.csv")),
            "key,hosts,newest_day,host_names,kind\n"
            "error,1,,typo,outcome\nnot_running,1,,not-running,outcome\nstale,1,,stale,outcome\n" +
                CsvLine({io_timeout, "4", today, "ongoing recovered-strict stale recovered", "problem"}));

  // -e outranks the inventory's region: the row says which it replaced.
  std::vector<std::string> replaced = playbook;
  replaced.insert(replaced.end(), {"-e", "qv_region=cn-hangzhou", "--limit", "ap-south,healthy"});
  RunResult again = RunCommand(replaced, options);
  SCOPED_TRACE("then:\n" + again.out + again.err);
  EXPECT_EQ(again.status, 0);
  std::vector<std::vector<std::string>> again_table = Table(again.out);
  ASSERT_EQ(again_table.size(), 3u);
  EXPECT_EQ(again_table[1][0] + " " + again_table[1][2], "healthy cn-hangzhou (inventory)");
  EXPECT_EQ(again_table[2][0] + " " + again_table[2][2], "ap-south cn-hangzhou (-e, inventory: ap-south-1)");
}


// The diff ansible-playbook --diff prints for a task: the lines the file would
// hold after it, from the first hunk of the first host's diff.
std::string DiffAfter(const std::string& out, const std::string& task) {
  size_t start = out.find("TASK [" + task + "]");
  if (start == std::string::npos) return "<no task>";
  size_t hunk = out.find("\n@@ ", start);
  if (hunk == std::string::npos) return "<no diff>";
  std::istringstream lines(out.substr(out.find('\n', hunk + 1) + 1));
  std::string after;
  for (std::string line; std::getline(lines, line) && !line.empty() && (line[0] == '+' || line[0] == ' ');)
    after += line.substr(1) + "\n";
  return after;
}

// The rollout in check mode against this machine, which it must leave as it
// is: the settings file each host would get, exactly, the package installed
// (dpkg --simulate) and the timer enabled and started; and settings the
// monitor cannot take refused before anything else is done.
TEST_F(QvFleet, RolloutShowsSettingsFileAndTimerInCheckMode) {
  if (!InInitialUserNamespace()) GTEST_SKIP() << "dpkg --simulate needs root in the initial user namespace";
  if (!fs::exists("/usr/bin/dpkg")) GTEST_SKIP() << "the rollout's test runs on the Debian family";
  Descendants descendants;
  const std::string ansible = Program("ansible-playbook", "ansible-core");
  LogTree work;
  // Check mode copies nothing: the package stands where a copy would put it.
  RunResult packed = RunCommand({QV_CPACK, "--config", QV_CPACK_CONFIG, "-G", "DEB", "-B", work.Path("packages")});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  std::string deb;
  for (const std::string& name : Entries(work.Path("packages")))
    if (name.ends_with(".deb")) deb = work.Path("packages/" + name);
  ASSERT_FALSE(deb.empty());
  work.Dir("cache");
  fs::copy_file(deb, work.Path("cache") + "/" + fs::path(deb).filename().string());
  const std::string env_file = work.Path("etc/qv-monitor");
  const std::string installed_before = RunCommand({"dpkg-query", "-W", "qv"}).out;

  // A log directory holding each character the double quotes must escape.
  const std::string odd_logs = "/srv/vlt/a$b\"c`d\\e'f";
  const std::string header =
      "# qv-monitor.service's settings, written by qv-rollout.yml from the inventory;\n"
      "# documented in qv(1) (man qv, QV-MONITOR SETTINGS).\n";
  struct Case {
    std::string name, host_vars, file, check_options, refused;
  };
  const std::vector<Case> cases = {
      {"every variable",
       "      qv_region: cn-hangzhou\n      qv_source_type: vm\n      qv_log_dir: " + Yaml(odd_logs) +
           "\n      qv_actions: check, network\n      qv_textfile_dir: /srv/metrics\n",
       header + "QV_ACTIONS=\"check network\"\nQV_REGION=\"cn-hangzhou\"\n"
                "QV_CHECK_OPTIONS=\"-t=vm -l=/srv/vlt/a\\$b\\\"c\\`d\\\\e'f\"\n"
                "QV_NETWORK_OPTIONS=\"-t=vm\"\nQV_DIAGNOSE_OPTIONS=\"\"\nQV_TEXTFILE_DIR=\"/srv/metrics\"\n",
       "-t=vm -l=" + odd_logs, ""},
      {"defaults", "      qv_region: ''\n",
       header + "QV_ACTIONS=\"diagnose check network\"\nQV_REGION=\"\"\nQV_CHECK_OPTIONS=\"-t=file\"\n"
                "QV_NETWORK_OPTIONS=\"-t=file\"\nQV_DIAGNOSE_OPTIONS=\"\"\n"
                "QV_TEXTFILE_DIR=\"/var/lib/prometheus/node-exporter\"\n",
       "-t=file", ""},
      {"a line break", "      qv_region: \"cn-hangzhou\\nQV_BINARY=/tmp/x\"\n", "", "", "settings without a line break"},
      {"a line break in the log directory", "      qv_log_dir: \"/srv/a\\rQV_BINARY=/tmp/x\"\n", "", "",
       "settings without a line break"},
      {"an action qv does not have", "      qv_actions: [check, metrics]\n", "", "",
       "qv_actions of diagnose, check and network"},
      {"a region with shell syntax", "      qv_region: \"$(reboot)\"\n", "", "",
       "a qv_region of lower-case letters, digits and -"},
      {"an unknown source type", "      qv_source_type: tape\n", "", "", "a qv_source_type of file, vm or db"},
      {"a log directory the monitor would split", "      qv_log_dir: /srv/my logs\n", "", "",
       "a qv_log_dir without blanks or * ? [ ]"},
      {"a relative textfile directory", "      qv_textfile_dir: metrics\n", "", "", "an absolute qv_textfile_dir"},
  };
  RunOptions options = PlaybookOptions(work, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(work.Path("inventory.yml"),
              "all:\n  vars:\n    ansible_connection: local\n    ansible_python_interpreter: /usr/bin/python3\n"
              "  hosts:\n    alpha:\n" + c.host_vars);
    RunResult run = RunCommand({ansible, "-i", "inventory.yml", std::string(QV_SOURCE_DIR) + "/contrib/ansible/qv-rollout.yml",
                                "--check", "--diff", "-e", "qv_deb=" + deb, "-e", "qv_package_dir=" + work.Path("cache"),
                                "-e", "qv_monitor_env_file=" + env_file},
                               options);
    SCOPED_TRACE("ansible-playbook printed:\n" + run.out + run.err);
    ASSERT_FALSE(run.timed_out);
    if (!c.refused.empty()) {
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.out.find("\"msg\": \"qv-rollout: alpha needs " + c.refused + "\""), std::string::npos);
      EXPECT_EQ(run.out.find("TASK [Copy the package"), std::string::npos);
      continue;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(DiffAfter(run.out, "Write qv-monitor's settings"), c.file);
    EXPECT_NE(run.out.find("TASK [Install the package (Debian)] ****"), std::string::npos);
    EXPECT_TRUE(RE2::PartialMatch(run.out, R"(TASK \[Install the package \(Debian\)\] \*+\n(?:[^\n]*\n)*?changed: \[alpha\])"));
    EXPECT_TRUE(RE2::PartialMatch(run.out, "qv-monitor.timer: would be enabled and started"));
    EXPECT_TRUE(RE2::PartialMatch(run.out, R"(alpha +: ok=6 +changed=3 +unreachable=0 +failed=0 +skipped=2 )"));
    // A shell reads the escaped value back as it was given.
    WriteFile(work.Path("settings"), c.file);
    RunResult read = RunCommand({"/bin/sh", "-c", "set -a; . \"$0\"; printf %s \"$QV_CHECK_OPTIONS\"", work.Path("settings")});
    EXPECT_EQ(read.out, c.check_options);
  }
  EXPECT_FALSE(fs::exists(env_file));
  EXPECT_EQ(RunCommand({"dpkg-query", "-W", "qv"}).out, installed_before);
}

}  // namespace
}  // namespace qv::testing
