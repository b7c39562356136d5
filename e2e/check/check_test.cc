// End to end: how the check action settles the log directory, from -l, the
// source type's fixed directory, or the running client in the process list.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "check/agent_path.h"
#include "testing/log_tree.h"

namespace qv::testing {
namespace {

const std::string kNotRunning = "vlt客户端进程未启动，建议参照" +
                                DocLink("/document_detail/422771.html") + " 检查并修复运行状态\n";
const std::string kNotFound = "Cannot find agent installation path\n";

void Nothing(const LogTree&) {}

TEST(Check, SettlesTheLogDirectory) {
  const CheckCase cases[] = {
      {"unknown source type without -l", {"-t", "xyz"}, Nothing, "Not supported sourceType xyz"},
      {"type compared exactly", {"-t", "VM"}, Nothing, "Not supported sourceType VM"},
      {"empty source type is no default", {"-t", ""}, Nothing, "Not supported sourceType "},
      {"missing directory", {"-t", "vm", "-l", "missing"}, Nothing, Located("missing") + kNotFound},
      {"link to nowhere", {"-l", "logs"}, [](const LogTree& t) { t.Link("logs", "gone"); },
       Located("logs") + kNotFound},
      {"regular file", {"-t", "db", "-l", "agent.log"},
       [](const LogTree& t) { t.File("agent.log", kLockLine); },
       Located("agent.log") + "Error: log path is not dir"},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

TEST(Check, FixedDirectoriesOfVmAndDb) {
  const struct {
    const char* type;
    std::string dir;
  } cases[] = {{"vm", "/opt/corvexa/vlt/logs"}, {"db", "/var/log/sqlkeep3"}};
  std::string installed;
  for (const auto& c : cases) {
    // A client installed here: qv would report its logs, not the missing directory.
    if (std::filesystem::exists(c.dir)) {
      installed += " " + c.dir;
      continue;
    }
    ExpectCheck({c.type, {"-t", c.type}, Nothing, Located(c.dir) + kNotFound});
  }
  if (!installed.empty()) GTEST_SKIP() << "a client is installed on this host:" << installed;
}

// The first line of fd, or what came of it before the deadline.
std::string FirstLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n') + 1);
}

// The walk of a 64 GiB file takes far longer than the test waits: the line
// naming the log directory must reach a pipe while it goes on.
TEST(Check, NamesTheLogDirectoryBeforeTheWalkEnds) {
  LogTree tree;
  tree.Sparse("logs/2023-05-17/huge.log", "", off_t{64} << 30, kSkewLine);
  RunOptions options;
  options.cwd = tree.root;
  Started qv = StartQv({"-t", "vm", "-l", "logs"}, options);
  ASSERT_GE(qv.pid, 0) << qv.spawn_error;
  std::string line = FirstLine(qv.out.get(), std::chrono::steady_clock::now() + std::chrono::seconds(10));
  siginfo_t ended{};
  waitid(P_PID, static_cast<id_t>(qv.pid), &ended, WEXITED | WNOHANG | WNOWAIT);
  kill(qv.pid, SIGKILL);
  WaitCommand(qv);
  EXPECT_EQ(line, Located("logs"));
  EXPECT_EQ(ended.si_pid, 0) << "qv had already ended";
}

// What a stand-in "ps" does once it has printed its list.
enum class AfterListing {
  kFails,           // complains on standard error and fails, as a real one may on a busy system
  kStays,           // complains and stays, its output open, as one stuck on a hung mount would
  kClosesAndStays,  // closes its output and stays: only its exit can end the wait
};

// Processes a stand-in ps lists, kept running until the test ends.
using Running = std::shared_ptr<std::vector<Child>>;

// The first space-separated field of line naming the client, as qv derives from.
std::string ClientField(const std::string& line) {
  for (const char* name : {"vevirorad", "vaultkeeper"}) {
    for (size_t at = 0; at <= line.size();) {
      size_t end = std::min(line.find(' ', at), line.size());
      if (line.substr(at, end - at).find(name) != std::string::npos) return line.substr(at, end - at);
      at = end + 1;
    }
  }
  return "";
}

// ps_output with each "{pid:EXE}" or "{pid:EXE:USER}" replaced by the id of a
// process started for it: a copy of sleep at EXE, run by USER (root where
// none), whose argv[0] is the first field of its line naming the client, so
// that /proc shows that field in its command line and EXE as its program.
std::string StartListed(std::string ps_output, const LogTree& t, const Running& running) {
  for (size_t at; (at = ps_output.find("{pid:")) != std::string::npos;) {
    size_t end = ps_output.find('}', at);
    std::string spec = ps_output.substr(at + 5, end - at - 5);
    std::string exe = spec.substr(0, spec.find(':'));
    std::string user = spec.find(':') == std::string::npos ? "" : spec.substr(spec.find(':') + 1);
    size_t line_start = ps_output.rfind('\n', at) + 1;
    std::string line = ps_output.substr(line_start, ps_output.find('\n', at) - line_start);
    line.erase(at - line_start, end + 1 - at);
    if (!std::filesystem::exists(exe)) {
      t.Dir(std::filesystem::path(exe).parent_path().string().substr(t.root.size() + 1));
      std::filesystem::copy_file(FindProgram("sleep"), exe);
      std::filesystem::permissions(exe, std::filesystem::perms(0755));
    }
    std::vector<std::string> argv = {FindProgram("bash"), "-c", "exec -a \"$0\" \"$1\" 600", ClientField(line), exe};
    if (!user.empty()) {
      std::string id = user == "nobody" ? "65534" : user == "daemon" ? "1" : user;
      argv.insert(argv.begin(), {FindProgram("setpriv"), "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    Child child;
    EXPECT_EQ(SpawnChild(argv.front(), argv, child).text, "");
    // Until it has become the copy, /proc shows bash or setpriv.
    std::string pid = std::to_string(child.pid);
    for (int tries = 0; tries < 500; ++tries) {
      std::error_code error;
      if (std::filesystem::read_symlink("/proc/" + pid + "/exe", error).string() == exe) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    running->push_back(std::move(child));
    ps_output.replace(at, end + 1 - at, pid);
  }
  return ps_output;
}

// A stand-in "ps" first on the search path that prints ps_output (its
// processes started as StartListed does), then does what after says.
std::function<void(const LogTree&)> ProcessList(std::string ps_output, AfterListing after = AfterListing::kFails,
                                                Running running = std::make_shared<std::vector<Child>>()) {
  const char* tail = after == AfterListing::kFails   ? "echo 'ps: warning' >&2\nexit 1\n"
                     : after == AfterListing::kStays ? "echo 'ps: warning' >&2\nexec /bin/sleep 120\n"
                                                     : "exec >&- 2>&-\nexec /bin/sleep 120\n";
  return [ps_output, tail, running](const LogTree& t) {
    t.File("ps.out", StartListed(ExpandRoot(ps_output, t.root), t, running));
    t.File("bin/ps", "#!/bin/sh\n/bin/cat '" + t.Path("ps.out") + "'\n" + tail);
    t.Mode("bin/ps", 0755);
    t.File("vlt/logs/2023-05-17/vevirorad.log", TimeoutLine("vlt.example.com"));
  };
}

// What qv notes where the log directory comes from a process that is not the
// client run by root or by the user running it.
std::string UntrustedNote(const std::string& owner, const std::string& command) {
  return "qv: the client's log directory comes from a process of user " + owner + " (" + command +
         "); no process of root or of this user runs the client\n";
}

// The same, where /proc could not tell what the process is.
std::string UnknownNote(const std::string& owner, const std::string& command, const std::string& why) {
  return "qv: the client's log directory comes from a process of user " + owner + " (" + command +
         ") that /proc cannot tell about: " + why + "; no other process of root or of this user runs the client\n";
}

const std::string kCutNote =
    "qv: the process list could not be read whole: ps did not finish within 5 s; the client's log directory comes "
    "from the part read\n";

// ps -ef's header, and root's client as it lists it.
const std::string kPsHeader = "UID          PID    PPID  C STIME TTY          TIME CMD\n";
const std::string kRootClient =
    "root         {pid:{root}/vlt/client/vevirorad}       1  0 09:12 ?        00:00:03 {root}/vlt/client/vevirorad\n";
const std::string kClientFound =
    Located("{root}/vlt/logs") + Heading("2023-05-17") + TimeoutFinding("vlt.example.com");
const std::vector<std::string> kStandInPs = {"PATH={root}/bin"};

TEST(Check, FindsTheFileClientInTheProcessList) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start processes of other users";
  const std::string& header = kPsHeader;
  const std::string init = "root           1       0  0 09:00 ?        00:00:02 /sbin/init\n";
  const std::string& client = kRootClient;
  const std::string java = "app         4242       1  3 09:05 ?        00:10:00 /usr/bin/java -cp " +
                           std::string(70000, 'j') + " org.example.Main\n";
  // As "exec -a" lets any user name a process, and a follower of the client's log.
  const std::string impostor = "nobody      {pid:{root}/evil/bin/sleep:nobody}       1  0 09:10 ?        00:00:00 "
                               "{root}/evil/client/vevirorad\n";
  const std::string tail = "root        {pid:{root}/bin/tail}       1  0 09:11 ?        00:00:00 tail -f "
                           "{root}/vlt/logs/vevirorad.log\n";
  const std::string& found = kClientFound;
  const std::vector<std::string>& path = kStandInPs;
  const CheckCase cases[] = {
      {"client running", {}, ProcessList(header + init + client), found, "", path},
      {"explicit file type", {"-t", "file"}, ProcessList(header + client), found, "", path},
      {"a line over 64 KiB before the client", {}, ProcessList(header + java + client), found, "", path},
      {"both names on one line: vevirorad preferred", {},
       ProcessList("root {pid:{root}/vlt/client/vaultkeeper} 1 0 09:12 ? 00:00:01 {root}/old/client/vaultkeeper "
                   "{root}/vlt/client/vevirorad\n"),
       found, "", path},
      {"the other name", {},
       ProcessList("root {pid:{root}/vlt/client/vaultkeeper} 1 0 09:12 ? 00:00:01 {root}/vlt/client/vaultkeeper\n"),
       found, "", path},
      {"name inside a longer word", {},
       ProcessList(header + "root {pid:{root}/vlt/client/veviroradd} 1 0 09:12 ? 00:00:01 {root}/vlt/client/veviroradd\n"),
       Located("{root}/vlt/client/veviroraddlogs") + kNotFound, "", path,
       UntrustedNote("root", "{root}/vlt/client/veviroradd")},
      {"no client", {}, ProcessList(header + init), kNotRunning, "", path},
      {"another user's process named as the client, listed first", {}, ProcessList(header + impostor + client),
       found, "", path},
      {"a name in an argument, listed first", {}, ProcessList(header + tail + client), found, "", path},
      {"only another user's process named as the client", {}, ProcessList(header + impostor),
       Located("{root}/evil/logs") + kNotFound, "", path, UntrustedNote("nobody", "{root}/evil/client/vevirorad")},
      {"only a name in an argument", {}, ProcessList(header + tail),
       Located("{root}/vlt/logs/vevirorad.loglogs") + kNotFound, "", path, UntrustedNote("root", "tail")},
      {"a line whose process is gone", {},
       ProcessList(header + "root 999999999 1 0 09:12 ? 00:00:01 {root}/vlt/client/vevirorad\n"), found, "", path,
       UnknownNote("root", "{root}/vlt/client/vevirorad", "process 999999999 has ended, or this /proc does not show it")},
      {"-l wins over the process list", {"-l", "elsewhere"}, ProcessList(header + client),
       Located("elsewhere") + kNotFound, "", path},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

// Each waits out the process list's limit in every form of the report: apart
// from the table above, so that the suite runs them beside it.
TEST(Check, StopsAPsThatNeverEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start processes of other users";
  ExpectCheck({"a ps that never ends is stopped; what it listed counts", {},
               ProcessList(kPsHeader + kRootClient, AfterListing::kStays), kClientFound, "", kStandInPs, kCutNote});
}

TEST(Check, StopsAPsThatClosesItsOutputAndStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start processes of other users";
  ExpectCheck({"a ps that closes its output and stays is stopped; its list is whole", {},
               ProcessList(kPsHeader + kRootClient, AfterListing::kClosesAndStays), kClientFound, "", kStandInPs});
}

// Run by an ordinary user, qv trusts that user's client as it does root's,
// though the kernel hides the program of another user's process from it: the
// name the kernel gave the process stands in; another user's is not trusted.
TEST(Check, TrustsTheClientOfTheUserRunningQv) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  const std::string found = Located("{root}/vlt/logs") + Heading("2023-05-17") + TimeoutFinding("vlt.example.com");
  const std::vector<std::string> path = {"PATH={root}/bin"};
  const CheckCase cases[] = {
      {"its own", {},
       ProcessList("nobody {pid:{root}/vlt/client/vevirorad:nobody} 1 0 09:12 ? 00:00:03 {root}/vlt/client/vevirorad\n"),
       found, "", path},
      {"root's", {},
       ProcessList("root {pid:{root}/vlt/client/vevirorad} 1 0 09:12 ? 00:00:03 {root}/vlt/client/vevirorad\n"), found,
       "", path},
      {"another user's", {},
       ProcessList("daemon {pid:{root}/vlt/client/vevirorad:daemon} 1 0 09:12 ? 00:00:03 {root}/vlt/client/vevirorad\n"),
       found, "", path,
       "qv: the client's log directory comes from a process of user daemon ({root}/vlt/client/vevirorad); no "
       "process of root or of this user runs the client\n"},
  };
  for (const CheckCase& c : cases) ExpectCheck(c, AsNobody());
}

// A scheduler's time-out or an operator's ^C while ps runs: ps is killed and
// reaped, and qv ends by that same signal, as its caller expects.
TEST(Check, ATerminatingSignalStopsPsFirst) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    LogTree tree;
    ProcessList("root 812 1 0 09:12 ? 00:00:03 /opt/vlt/client/vevirorad\n", AfterListing::kStays)(tree);
    RunOptions options;
    options.cwd = tree.root;
    options.env = {"PATH=" + tree.Path("bin")};
    Started qv = StartQv({}, options);
    ASSERT_GE(qv.pid, 0) << qv.spawn_error;
    std::vector<pid_t> ps = ChildrenOf(qv.pid);
    ASSERT_EQ(ps.size(), 1u);
    kill(qv.pid, sig);
    auto signalled = std::chrono::steady_clock::now();
    RunResult r = WaitCommand(qv);
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(r.out, "");
    std::this_thread::sleep_until(signalled + std::chrono::milliseconds(500));
    EXPECT_FALSE(ProcessExists(ps.front()));
  }
}

// A ps that cannot start for want of a process of qv's own (a process limit
// of one: qv itself) says nothing of the client: it is tried again until its
// limit, then the run has no answer, never "not running".
TEST(Check, APsThatCannotStartIsNoAnswer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  if (kSanitized) GTEST_SKIP() << "the sanitizers cannot run in a process limit of one";
  if (QvIsAnotherBuild()) GTEST_SKIP() << "the limit would bind the emulator that runs qv, not qv";
  LogTree tree;
  ProcessList("root 812 1 0 09:12 ? 00:00:03 {root}/vlt/client/vevirorad\n")(tree);
  RunOptions options = AsNobody();
  // The search path below is for qv alone.
  options.prefix.insert(options.prefix.end(), {FindProgram("prlimit"), "--nproc=1", "--"});
  options.cwd = tree.root;
  options.env = {"PATH=" + tree.Path("bin")};
  RunResult r = RunQv({}, options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "internal error: the process list could not be read: spawn " + tree.Path("bin/ps") +
                       ": resource temporarily unavailable\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_GE(r.seconds, 4.5);
  EXPECT_LT(r.seconds, 6.0);
}

// A prefix that runs a command in a mount namespace of its own where every
// fixed place of ps that exists is covered by stand_in (/dev/null: no ps).
std::vector<std::string> WithSystemPs(const std::string& stand_in) {
  std::vector<std::string> prefix = {FindProgram("unshare"), "--mount", "--propagation", "private"};
  if (geteuid() != 0) prefix.push_back("--map-root-user");
  std::string script = "for ps in";
  for (const std::string& place : check::kPsPaths) script += " '" + place + "'";
  script += "; do [ ! -e \"$ps\" ] || '" + FindProgram("mount") + "' --bind \"$1\" \"$ps\" || exit 125; done; "
            "shift; exec \"$@\"";
  prefix.insert(prefix.end(), {"--", "/bin/sh", "-c", script, "sh", stand_in});
  return prefix;
}

// A "ps" in the working directory, or in a relative directory of the search
// path, belongs to whoever could write there: qv must never run it. Where the
// search path holds no ps, the system's is run from its fixed places; where
// there is none either, qv says it cannot tell.
TEST(Check, RunsPsOnlyFromAbsoluteSearchPathDirectoriesOrFixedPlaces) {
  LogTree traces;  // where a planted "ps" would leave its mark
  LogTree system;  // the system's ps, and the client it lists
  Running running = std::make_shared<std::vector<Child>>();
  system.File("ps", "#!/bin/sh\necho '" +
                        StartListed("root {pid:" + system.Path("client/vevirorad") + "} 1 0 09:00 ? 00:00:01 " +
                                        system.Path("client/vevirorad"),
                                    system, running) +
                        "'\n");
  system.Mode("ps", 0755);
  system.File("logs/2023-05-16/vevirorad.log", kSkewLine);
  const std::string client = "root {pid:{root}/vlt/client/vevirorad} 1 0 09:12 ? 00:00:03 {root}/vlt/client/vevirorad\n";
  auto build = [&](const LogTree& t) {
    ProcessList(client, AfterListing::kFails, running)(t);
    t.Dir("empty");
    const std::string planted = "#!/bin/sh\n/bin/touch '" + traces.Path("ran") +
                                "'\necho 'root 9 1 0 09:12 ? 00:00:01 " + t.Path("planted/client/vevirorad") + "'\n";
    for (const char* rel : {"ps", "rel/dir/ps"}) {
      t.File(rel, planted);
      t.Mode(rel, 0755);
    }
  };
  const std::string found = Located("{root}/vlt/logs") + Heading("2023-05-17") + TimeoutFinding("vlt.example.com");
  const std::string systems = Located(system.Path("logs")) + Heading("2023-05-16") + SkewFinding();
  const std::string no_ps = "qv: no ps found on PATH or in /usr/bin, /bin: cannot tell whether the client runs\n";
  enum class SystemPs { kLists, kNone };
  const struct {
    const char* name;
    std::optional<std::string> path;  // none: PATH unset
    SystemPs system_ps;
    std::string out;
    std::string note = "";
  } cases[] = {
      {"absolute directory", "{root}/bin", SystemPs::kLists, found},
      {"empty element after it", "{root}/bin:", SystemPs::kLists, found},
      {"empty element before it", ":{root}/bin", SystemPs::kLists, found},
      {"relative element before it", "rel/dir:{root}/bin", SystemPs::kLists, found},
      {"working directory", ".", SystemPs::kLists, systems},
      {"relative directory", "rel/dir", SystemPs::kLists, systems},
      {"a directory without ps", "{root}/empty", SystemPs::kLists, systems},
      {"empty", "", SystemPs::kLists, systems},
      {"unset", std::nullopt, SystemPs::kLists, systems},
      {"working directory, no system ps", ".", SystemPs::kNone, kNotRunning, no_ps},
      {"a directory without ps, no system ps", "{root}/empty", SystemPs::kNone, kNotRunning, no_ps},
      {"empty, no system ps", "", SystemPs::kNone, kNotRunning, no_ps},
      {"unset, no system ps", std::nullopt, SystemPs::kNone, kNotRunning, no_ps},
  };
  ASSERT_EQ(check::kPsPaths, (std::vector<std::string>{"/usr/bin/ps", "/bin/ps"})) << "the note above names them";
  bool has_system_ps = std::any_of(check::kPsPaths.begin(), check::kPsPaths.end(),
                                   [](const std::string& place) { return std::filesystem::exists(place); });
  std::vector<std::string> probe_argv = WithSystemPs("/dev/null");
  probe_argv.push_back("/bin/true");
  RunResult probe = RunCommand(probe_argv);
  for (const auto& c : cases) {
    RunOptions options;
    options.prefix = WithSystemPs(c.system_ps == SystemPs::kLists ? system.Path("ps") : "/dev/null");
    if (probe.status != 0 || (c.system_ps == SystemPs::kLists && !has_system_ps)) {
      // Without a namespace to cover it the host's own ps would answer.
      if (c.out != found) continue;
      options.prefix.clear();
    }
    std::vector<std::string> env;
    if (c.path) {
      env = {"PATH=" + *c.path};
    } else {
      options.prefix.insert(options.prefix.end(), {FindProgram("env"), "-u", "PATH"});
    }
    ExpectCheck({c.name, {}, build, c.out, "", env, c.note}, options);
    EXPECT_FALSE(std::filesystem::remove(traces.Path("ran"))) << c.name;
  }
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace to cover the system's ps: " << probe.err;
  if (!has_system_ps) GTEST_SKIP() << "no system ps to cover";
}

}  // namespace
}  // namespace qv::testing
