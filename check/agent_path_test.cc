// Finding the client's log directory in process list lines, and what /proc says of their processes.
#include "check/agent_path.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/run_qv.h"

namespace qv::check {
namespace {

// One process-list line, the client name to look for and the directory that must come out. The
// rows pin down the rule: cut the line at spaces, take the first field that holds the name, drop a
// closing client/<name> from that field if it has one, then append logs without adding a slash.
struct ExtractCase {
  const char* name;
  std::string line;
  // Looked for as a part of a field, not as a whole word, so vevirorad is also found in
  // veviroradd.
  std::string id;
  std::string want;
};

// For example, /srv/vlt/client/vaultkeeper loses client/vaultkeeper, which leaves /srv/vlt/ and
// gives /srv/vlt/logs. /usr/local/bin/vevirorad lacks that ending, so it is kept whole and becomes
// /usr/local/bin/veviroradlogs.
TEST(ExtraceAgentPathFromProcess, DerivesLogDirectoryFromMatchingField) {
  // Only the space character separates fields. A tab stays inside its field and reaches the
  // result, while a run of spaces yields empty fields, which hold no name and are passed over.
  const ExtractCase cases[] = {
      {"installed client", "root 812 1 0 09:12 ? 00:00:03 /opt/corvexa/vlt/client/vevirorad",
       "vevirorad", "/opt/corvexa/vlt/logs"},
      {"other name, same rule", "root 90 1 0 May16 ? 00:01:02 /srv/vlt/client/vaultkeeper -d",
       "vaultkeeper", "/srv/vlt/logs"},
      {"not under client/", "root 812 1 0 09:12 ? 00:00:03 /usr/local/bin/vevirorad",
       "vevirorad", "/usr/local/bin/veviroradlogs"},
      {"field is exactly client/<id>", "root 1 0 client/vevirorad", "vevirorad", "logs"},
      {"id inside a longer word", "root 5 1 /opt/x/client/veviroradd --x", "vevirorad",
       "/opt/x/client/veviroraddlogs"},
      {"first field holding id wins", "root 5 1 /a/client/vevirorad /b/client/vevirorad",
       "vevirorad", "/a/logs"},
      {"id in the first field", "vevirorad 5 1", "vevirorad", "veviroradlogs"},
      {"runs of spaces leave empty fields", "root    5     1  /d/client/vevirorad", "vevirorad",
       "/d/logs"},
      {"a tab does not split", "root\t/e/client/vevirorad", "vevirorad", "root\t/e/logs"},
      {"ending only almost matches", "root /f/client/vevirorad/", "vevirorad",
       "/f/client/vevirorad/logs"},
      {"no field holds id", "root 5 1 /usr/sbin/sshd -D", "vevirorad", ""},
      {"id split by a space", "root vevi rorad", "vevirorad", ""},
      {"empty line", "", "vevirorad", ""},
  };
  for (const ExtractCase& c : cases) {
    // A mismatch does not end the loop, so the row's name is what tells which line failed.
    EXPECT_EQ(extraceAgentPathFromProcess(c.line, c.id), c.want) << c.name;
  }
}


ProcessFacts Fails(ProcUnknown unknown) {
  ProcessFacts facts;
  facts.unknown = unknown;
  return facts;
}

// facts by PID, as /proc would give them; a PID it lacks is gone.
std::function<ProcessFacts(std::string_view)> Inspector(std::map<std::string, ProcessFacts> by_pid) {
  return [by_pid](std::string_view pid) {
    auto found = by_pid.find(std::string(pid));
    if (found != by_pid.end()) return found->second;
    bool number = !pid.empty() && pid.find_first_not_of("0123456789") == std::string_view::npos;
    return Fails(number ? ProcUnknown::kGone : ProcUnknown::kNoPid);
  };
}

constexpr uid_t kSelf = 1000;

struct ListCase {
  const char* name;
  std::string output;
  std::string want;
};

// Where no line is the client run by a trusted owner, the first line naming it
// decides, as a local user's process may.
TEST(ClientFromProcessList, WithoutATrustedClientTheFirstLineNamingItDecides) {
  const std::string header = "UID PID PPID C STIME TTY TIME CMD\n";
  const std::string long_line = "app 77 1 0 09:00 ? 00:10:00 java -cp " + std::string(70000, 'j') + "\n";
  const ListCase cases[] = {
      {"no output", "", ""},
      {"no client", header + "root 1 0 0 09:00 ? 00:00:01 /sbin/init\n", ""},
      {"client after other processes",
       header + "root 1 0 0 09:00 ? 00:00:01 /sbin/init\nroot 9 1 0 09:00 ? 00:00:02 /opt/v/client/vevirorad\n",
       "/opt/v/logs"},
      {"a line over 64 KiB before the client does not hide it",
       header + long_line + "root 9 1 0 09:00 ? 00:00:02 /opt/v/client/vaultkeeper\n", "/opt/v/logs"},
      {"the client on the long line itself",
       "app 77 1 " + std::string(70000, 'j') + " /opt/w/client/vevirorad\n", "/opt/w/logs"},
      {"both names on one line: vevirorad preferred",
       "root 9 1 /opt/a/client/vaultkeeper /opt/b/client/vevirorad\n", "/opt/b/logs"},
      {"earlier line with the less preferred name wins",
       "root 8 1 /opt/a/client/vaultkeeper\nroot 9 1 /opt/b/client/vevirorad\n", "/opt/a/logs"},
      {"carriage return before the line feed dropped", "root 9 1 /opt/c/client/vevirorad\r\n",
       "/opt/c/logs"},
      {"last line without line feed", header + "root 9 1 0 09:00 ? 00:00:02 /opt/d/client/vevirorad", "/opt/d/logs"},
      {"name inside a longer word", "root 9 1 /opt/e/client/xvaultkeeperx\n",
       "/opt/e/client/xvaultkeeperxlogs"},
  };
  for (const ListCase& c : cases) {
    ClientProcess process = ClientFromProcessList(c.output, true, Inspector({}), kSelf);
    EXPECT_EQ(process.agent_path, c.want) << c.name;
    EXPECT_FALSE(process.trusted) << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(process.unknown, ProcUnknown::kGone) << c.name;
    }
  }
}

std::string Line(const std::string& owner, const std::string& pid, const std::string& cmd) {
  return owner + "       " + pid + "       1  0 May16 ?        00:00:03 " + cmd + "\n";
}

ProcessFacts Runs(uid_t uid, const std::string& program, const std::string& command, const std::string& cwd = "/") {
  return {ProcUnknown::kNone, uid, program, command, cwd, {}};
}

ClientProcess Want(const std::string& agent_path, bool trusted, ProcUnknown unknown, const std::string& pid,
                   const std::string& owner, const std::string& command, const std::string& other = "") {
  return {agent_path, trusted, unknown, pid, owner, command, other, {}};
}

struct ChoiceCase {
  const char* name;
  std::string output;
  std::map<std::string, ProcessFacts> facts;
  ClientProcess want;
  bool whole = true;
};

// Trust comes from what /proc says of each line's process, whatever ps's
// columns show; ps's owner and command stay only to name the process in a note.
TEST(ClientFromProcessList, TrustsTheProcessesProcShowsAsTheClientOfRootOrTheUser) {
  const std::string header = "UID          PID    PPID  C STIME TTY          TIME CMD\n";
  const std::string client = Line("root", "812", "/opt/v/client/vevirorad");
  const ProcessFacts client_facts = Runs(0, "/opt/v/client/vevirorad", "/opt/v/client/vevirorad");
  const std::string impostor = Line("nobody", "4242", "/tmp/evil/client/vevirorad");
  const ProcessFacts impostor_facts = Runs(65534, "/usr/bin/sleep", "/tmp/evil/client/vevirorad 1000");
  const std::string busybox_header = "  PID USER       TIME  COMMAND\n";
  const ChoiceCase cases[] = {
      {"root's client", header + client, {{"812", client_facts}},
       Want("/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad")},
      {"the user's own client, its program in the other name",
       Line("alice", "90", "/home/alice/client/vaultkeeper -d"),
       {{"90", Runs(kSelf, "/home/alice/client/vaultkeeper", "/home/alice/client/vaultkeeper -d")}},
       Want("/home/alice/logs", true, ProcUnknown::kNone, "90", "alice", "/home/alice/client/vaultkeeper")},
      {"an impostor named as the client, listed first", header + impostor + client,
       {{"812", client_facts}, {"4242", impostor_facts}},
       Want("/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad")},
      {"the impostor alone", header + impostor, {{"4242", impostor_facts}},
       Want("/tmp/evil/logs", false, ProcUnknown::kNone, "4242", "nobody", "/tmp/evil/client/vevirorad")},
      {"the client's program run by another user",
       Line("bob", "77", "/b/client/vevirorad"), {{"77", Runs(1001, "/b/client/vevirorad", "/b/client/vevirorad")}},
       Want("/b/logs", false, ProcUnknown::kNone, "77", "bob", "/b/client/vevirorad")},
      {"ps shows root, /proc another user", Line("root", "77", "/b/client/vevirorad"),
       {{"77", Runs(1001, "/b/client/vevirorad", "/b/client/vevirorad")}},
       Want("/b/logs", false, ProcUnknown::kNone, "77", "root", "/b/client/vevirorad")},
      {"two users ps cuts alike: only the one /proc names", Line("operato+", "70", "/o/client/vevirorad") +
           Line("operato+", "71", "/p/client/vevirorad"),
       {{"70", Runs(1002, "/o/client/vevirorad", "/o/client/vevirorad")},
        {"71", Runs(kSelf, "/p/client/vevirorad", "/p/client/vevirorad")}},
       Want("/p/logs", true, ProcUnknown::kNone, "71", "operato+", "/p/client/vevirorad")},
      {"a deleted program still runs the client", client,
       {{"812", Runs(0, "/opt/v/client/vevirorad", "/opt/v/client/vevirorad")}},
       Want("/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad")},
      {"a program of a longer name is not the client", Line("root", "5", "/e/client/veviroradd"),
       {{"5", Runs(0, "/e/client/veviroradd", "/e/client/veviroradd")}},
       Want("/e/client/veviroraddlogs", false, ProcUnknown::kNone, "5", "root", "/e/client/veviroradd")},
      {"the name only in an argument", Line("root", "6", "tail -f /x/vevirorad.log"),
       {{"6", Runs(0, "/usr/bin/tail", "tail -f /x/vevirorad.log")}},
       Want("/x/vevirorad.loglogs", false, ProcUnknown::kNone, "6", "root", "tail")},
      {"started as ./vevirorad: read against its working directory", Line("root", "812", "./vevirorad"),
       {{"812", Runs(0, "/srv/v/vevirorad", "./vevirorad", "/srv/v")}},
       Want("/srv/v/veviroradlogs", true, ProcUnknown::kNone, "812", "root", "./vevirorad")},
      {"started as client/vevirorad from /", Line("root", "812", "client/vevirorad"),
       {{"812", Runs(0, "/client/vevirorad", "client/vevirorad", "/")}},
       Want("/logs", true, ProcUnknown::kNone, "812", "root", "client/vevirorad")},
      {"a relative path whose working directory cannot be read", Line("root", "812", "./vevirorad"),
       {{"812", Runs(0, "/srv/v/vevirorad", "./vevirorad", "")}},
       Want("./veviroradlogs", false, ProcUnknown::kNoWorkingDirectory, "812", "root", "./vevirorad")},
      {"its id now another process's: its command line lacks the path", client,
       {{"812", Runs(0, "/other/client/vevirorad", "/other/client/vevirorad")}},
       Want("/opt/v/logs", false, ProcUnknown::kChanged, "812", "root", "/opt/v/client/vevirorad")},
      {"the path only inside a longer argument", client,
       {{"812", Runs(0, "/opt/v/client/vevirorad", "/opt/v/client/vevirorad.old")}},
       Want("/opt/v/logs", false, ProcUnknown::kChanged, "812", "root", "/opt/v/client/vevirorad")},
      {"gone", client, {}, Want("/opt/v/logs", false, ProcUnknown::kGone, "812", "root", "/opt/v/client/vevirorad")},
      {"hidden", client, {{"812", Fails(ProcUnknown::kDenied)}},
       Want("/opt/v/logs", false, ProcUnknown::kDenied, "812", "root", "/opt/v/client/vevirorad")},
      {"an unknown line first, the client after it", impostor + client,
       {{"812", client_facts}, {"4242", Fails(ProcUnknown::kDenied)}},
       Want("/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad")},
      {"a line without a PID column", "vevirorad\n", {},
       Want("veviroradlogs", false, ProcUnknown::kNoPid, "", "vevirorad", "")},
      {"two installations: the first, and the other's directory", client + Line("root", "813", "/w/client/vevirorad"),
       {{"812", client_facts}, {"813", Runs(0, "/w/client/vevirorad", "/w/client/vevirorad")}},
       Want("/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad", "/w/logs")},
      {"two processes of one installation", client + Line("root", "813", "/opt/v/client/vevirorad"),
       {{"812", client_facts}, {"813", Runs(0, "/opt/v/client/vevirorad", "/opt/v/client/vevirorad")}},
       Want("/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad")},
      {"busybox's columns", busybox_header + "  4242 nobody     0:00 /tmp/evil/client/vevirorad\n" +
                                "  812 root       0:03 /opt/v/client/vevirorad\n",
       {{"812", client_facts}, {"4242", impostor_facts}},
       Want("/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad")},
      {"a list cut short: its last line, unended, is no line", client + "root 813 1 0 May16 ? 00:00:03 /w/client/vev",
       {{"812", client_facts}, {"813", Runs(0, "/w/client/vevirorad", "/w/client/vevirorad")}},
       Want("/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad"), false},
      {"a list cut short inside its only client line", "root 813 1 0 May16 ? 00:00:03 /w/client/vevirorad", {},
       Want("", false, ProcUnknown::kNone, "", "", ""), false},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClientProcess got = ClientFromProcessList(c.output, c.whole, Inspector(c.facts), kSelf);
    EXPECT_EQ(got.agent_path, c.want.agent_path);
    EXPECT_EQ(got.trusted, c.want.trusted);
    EXPECT_EQ(got.unknown, c.want.unknown);
    EXPECT_EQ(got.pid, c.want.pid);
    EXPECT_EQ(got.owner, c.want.owner);
    EXPECT_EQ(got.command, c.want.command);
    EXPECT_EQ(got.other_agent_path, c.want.other_agent_path);
  }
}

// Only the client's own environment says which way its requests go.
TEST(ClientFromProcessList, KeepsTheProxySettingsOfATrustedClientOnly) {
  net::ProxySettings settings;
  settings.https = net::ProxyAddress{"http", "192.0.2.1", 3128};
  ProcessFacts root = Runs(0, "/opt/v/client/vevirorad", "/opt/v/client/vevirorad");
  root.proxy = settings;
  ProcessFacts other = Runs(1001, "/opt/v/client/vevirorad", "/opt/v/client/vevirorad");
  other.proxy = settings;
  const std::string line = Line("root", "812", "/opt/v/client/vevirorad");
  std::optional<net::ProxySettings> kept = ClientFromProcessList(line, true, Inspector({{"812", root}}), kSelf).proxy;
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->https, settings.https);
  EXPECT_FALSE(ClientFromProcessList(line, true, Inspector({{"812", other}}), kSelf).proxy);
}

TEST(PsEnvironment, LeavesNoLocaleOrColumnSettingButTheCLocale) {
  EXPECT_EQ(PsEnvironment({"PATH=/usr/bin", "LANG=ca_ES.UTF-8", "LC_TIME=vi_VN", "LC_ALL=et_EE", "LANGUAGE=ca",
                           "COLUMNS=80", "PS_FORMAT=pid,comm", "PS_PERSONALITY=bsd", "HOME=/root", "LCX=kept"}),
            (std::vector<std::string>{"PATH=/usr/bin", "HOME=/root", "LCX=kept", "LC_ALL=C"}));
}

// A copy of sleep named as the client, started in dir and left running.
struct SleepingCopy {
  Child child;
  explicit SleepingCopy(const std::string& dir, std::vector<std::string> env = {}) {
    std::filesystem::copy_file(FindProgram("sleep"), dir + "/vevirorad");
    std::filesystem::permissions(dir + "/vevirorad", std::filesystem::perms(0755));
    SpawnOptions options;
    options.cwd = dir;
    if (!env.empty()) options.env = std::move(env);
    EXPECT_EQ(SpawnChild(dir + "/vevirorad", {"./vevirorad", "60"}, child, options).text, "");
  }
};

TEST(InspectProcess, ReadsTheOwnerProgramCommandAndDirectoryOfOneProcess) {
  std::string dir = testing::MakeTempDir();
  {
    SleepingCopy copy(dir, {"PATH=/bin", "HTTPS_PROXY=http://user:pass@192.0.2.1:3128", "no_proxy=.internal"});
    std::string pid = std::to_string(copy.child.pid);
    ProcessFacts facts = InspectProcess(pid);
    EXPECT_EQ(facts.unknown, ProcUnknown::kNone);
    ASSERT_TRUE(facts.proxy);
    EXPECT_EQ(facts.proxy->https, (net::ProxyAddress{"http", "192.0.2.1", 3128}));
    EXPECT_FALSE(net::UsesProxy(facts.proxy->no_proxy, "vlt.internal", 443));
    EXPECT_EQ(facts.real_uid, getuid());
    EXPECT_EQ(facts.program, std::filesystem::canonical(dir).string() + "/vevirorad");
    EXPECT_EQ(facts.command, "./vevirorad 60");
    EXPECT_EQ(facts.cwd, std::filesystem::canonical(dir).string());

    // Removed under it, the program keeps its name, but the directory names nothing now.
    std::filesystem::remove_all(dir);
    facts = InspectProcess(pid);
    EXPECT_EQ(facts.unknown, ProcUnknown::kNone);
    EXPECT_TRUE(facts.program.ends_with("/vevirorad")) << facts.program;
    EXPECT_EQ(facts.cwd, "");

    KillChild(copy.child);
    EXPECT_EQ(InspectProcess(pid).unknown, ProcUnknown::kGone);
  }
  for (const char* pid : {"", "abc", "0", "-1", "+1", "01", "1x", "99999999999999"}) {
    EXPECT_EQ(InspectProcess(pid).unknown, ProcUnknown::kNoPid) << pid;
  }
  // A process that only names itself the client: its environment, which may
  // hold any secret, is not read at all.
  Child impostor;
  SpawnOptions options;
  options.env = std::vector<std::string>{"PATH=/bin", "HTTPS_PROXY=http://user:pass@192.0.2.1:3128"};
  ASSERT_EQ(SpawnChild(FindProgram("sleep"), {"/opt/client/vevirorad", "60"}, impostor, options).text, "");
  ProcessFacts facts = InspectProcess(std::to_string(impostor.pid));
  EXPECT_EQ(facts.unknown, ProcUnknown::kNone);
  EXPECT_FALSE(facts.proxy);
  KillChild(impostor);
}

}  // namespace
}  // namespace qv::check
