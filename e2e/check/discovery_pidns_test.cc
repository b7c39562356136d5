// End to end: the client's process found among real processes in a PID
// namespace of the test's own, as the kernel shows them, whatever ps prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/json_report.h"
#include "testing/log_tree.h"

namespace qv::testing {
namespace {

// Where CI is set, a namespace that cannot be made fails the test: a skip
// would leave discovery untested while the run stays green.
bool NamespaceRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) != "" && std::string(ci) != "0" && std::string(ci) != "false";
}

// Shell functions the cases start their processes with. start EXE ARGV0 DIR
// [PREFIX...]: a copy of sleep at EXE (made if missing), named ARGV0 as
// "exec -a" names it, started in DIR behind PREFIX (such as setpriv), and
// waited for until /proc shows it as EXE.
const char kFunctions[] = R"sh(
start() {
  exe=$1 argv0=$2 dir=$3; shift 3
  [ -e "$exe" ] || { mkdir -p "${exe%/*}"; cp /bin/sleep "$exe"; chmod 755 "$exe"; }
  "$@" bash -c 'cd "$2" && exec -a "$0" "$1" 600' "$argv0" "$exe" "$dir" &
  n=0
  while [ "$(readlink /proc/$!/exe)" != "$exe" ]; do n=$((n+1)); [ $n -lt 500 ] || exit 125; sleep 0.01; done
}
)sh";

struct DiscoveryCase {
  const char* name;
  std::string processes;       // shell lines that start them ({root}: the tree)
  std::string ps;              // a stand-in ps's script on the search path; empty: the system's, under faketime
  std::string run_as;          // setpriv's ids for qv; empty: root
  std::string out;
  std::string note;
  std::string outcome;         // as -json and the metrics name it
};

const std::string kFound = Heading("2023-05-17") + TimeoutFinding("vlt.example.com");

TEST(Discovery, TheClientAmongRealProcesses) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace and processes of other users";
  RunResult probe = RunCommand({"unshare", "-p", "-f", "--mount-proc", "/bin/true"});
  if (probe.status != 0) {
    if (NamespaceRequired()) FAIL() << "no PID namespace: " << probe.err;
    GTEST_SKIP() << "no PID namespace: " << probe.err;
  }
  if (FindProgram("faketime").empty()) GTEST_SKIP() << "no faketime (package faketime)";
  // The locale whose start times hold a space, made in the tree (LOCPATH):
  // nothing on the host changes.
  LogTree locale;
  RunResult made = RunCommand({"localedef", "-i", "ca_ES", "-f", "UTF-8", locale.Path("ca_ES.UTF-8")});
  if (made.status != 0) GTEST_SKIP() << "cannot make the ca_ES.UTF-8 locale (package locales): " << made.err;

  const std::string client = "start {root}/vlt/client/vevirorad {root}/vlt/client/vevirorad /\n";
  const std::string impostor =
      "start {root}/evil/bin/sleep {root}/evil/client/vevirorad / setpriv --reuid=65534 --regid=65534 --clear-groups\n";
  const std::string untrusted = "qv: the client's log directory comes from a process of user nobody "
                                "({root}/evil/client/vevirorad); no process of root or of this user runs the client\n";
  // A ps that lists, then hangs as on a hung mount.
  const std::string stalls = "/usr/bin/ps -ef | head -n 3\nexec sleep 60\n";
  const std::string stalled = "qv: the process list could not be read whole: ps did not finish within 5 s; ";
  const std::string flooded = "qv: the process list could not be read whole: ps printed more than 16 MiB; ";
  const std::string not_known = "进程列表未能完整读取，无法判断vlt客户端是否运行，建议稍后重试或用-l指定日志路径\n";
  const DiscoveryCase cases[] = {
      {"an impostor of nobody started first, qv in ca_ES, ps's clock two days ahead", impostor + client, "", "",
       Located("{root}/vlt/logs") + kFound, "", "problems_found"},
      {"the impostor alone", impostor, "", "", Located("{root}/evil/logs") + "Cannot find agent installation path\n",
       untrusted, "path_missing"},
      {"two users ps cuts alike: the one running qv",
       "start {root}/one/client/vevirorad {root}/one/client/vevirorad / setpriv --reuid=2001 --regid=2001 "
       "--clear-groups\n"
       "start {root}/vlt/client/vevirorad {root}/vlt/client/vevirorad / setpriv --reuid=2002 --regid=2002 "
       "--clear-groups\n",
       "", "2002", Located("{root}/vlt/logs") + kFound, "", "problems_found"},
      {"root's client, qv run by an ordinary user, who may not read its program's link",
       client, "", "2002", Located("{root}/vlt/logs") + kFound, "", "problems_found"},
      {"started as ./vevirorad from its own directory: its logs, not the working directory's",
       "mkdir -p {root}/inst/veviroradlogs/2023-05-17\n"
       "cp {root}/vlt/logs/2023-05-17/vevirorad.log {root}/inst/veviroradlogs/2023-05-17/\n"
       "start {root}/inst/vevirorad ./vevirorad {root}/inst\n",
       "", "", Located("{root}/inst/veviroradlogs") + kFound, "", "problems_found"},
      {"two root clients: the first read, both named",
       client + "start {root}/b/client/vevirorad {root}/b/client/vevirorad /\n", "", "",
       Located("{root}/vlt/logs") + kFound,
       "qv: two clients run, with log directories {root}/vlt/logs and {root}/b/logs; only the first is read (name "
       "the other with -l)\n",
       "problems_found"},
      {"a ps that stalls before the client", "", stalls, "", not_known, stalled + "whether the client runs is not known\n",
       "process_list_incomplete"},
      {"a ps that stalls after the client", client, stalls, "", Located("{root}/vlt/logs") + kFound,
       stalled + "the client's log directory comes from the part read\n", "problems_found"},
      {"a ps printing 1 GB after the client", client, "/usr/bin/ps -ef\nyes | head -c 1G\n", "",
       Located("{root}/vlt/logs") + kFound, flooded + "the client's log directory comes from the part read\n",
       "problems_found"},
      {"a ps printing 1 GB before the client", client, "yes | head -c 1G\n/usr/bin/ps -ef\n", "", not_known,
       flooded + "whether the client runs is not known\n", "process_list_incomplete"},
  };
  for (const DiscoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogTree tree;
    tree.File("vlt/logs/2023-05-17/vevirorad.log", TimeoutLine("vlt.example.com"));
    tree.File("b/logs/2023-05-17/vevirorad.log", kSkewLine);
    // ps's names for 2001 and 2002, both cut to "operato+", in this namespace alone.
    tree.File("passwd", ReadFile("/etc/passwd") + "operatorone:x:2001:2001::/:/bin/false\n"
                                                  "operatortwo:x:2002:2002::/:/bin/false\n");
    tree.File("bin/ps", "#!/bin/sh\n" + (c.ps.empty() ? "exec faketime -f +2d /usr/bin/ps \"$@\"\n" : c.ps));
    tree.Mode("bin/ps", 0755);
    tree.File("peak", "");
    tree.Mode("peak", 0666);  // GNU time writes it as the user qv runs as
    tree.Dir("metrics");
    tree.Mode("metrics", 0777);
    std::string qv = "LC_ALL=ca_ES.UTF-8 LOCPATH=" + locale.Path("") + " PATH={root}/bin:/usr/bin:/bin ";
    if (!c.run_as.empty()) qv += "setpriv --reuid=" + c.run_as + " --regid=" + c.run_as + " --clear-groups ";
    // GNU time gives qv's own peak, not that of the processes around it.
    qv += "/usr/bin/time -f %M -o {root}/peak '" + QvPath() + "'";
    std::string script = std::string("set -e\nmount --bind {root}/passwd /etc/passwd\n") + kFunctions +
                         c.processes + "cd /\n" + qv + " >{root}/out 2>{root}/err || echo $? >{root}/status\n" + qv +
                         " -json -metrics {root}/metrics/check.prom >{root}/json 2>/dev/null || true\n";
    // From a file: the command line of the namespace's first process names no client.
    tree.File("script", ExpandRoot(script, tree.root));
    RunResult r = RunCommand({"unshare", "-p", "-f", "--mount-proc", "/bin/sh", tree.Path("script")},
                             {.timeout_seconds = 60});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(tree.Path("status")), "");
    EXPECT_EQ(ReadFile(tree.Path("out")), ExpandRoot(c.out, tree.root));
    EXPECT_EQ(ReadFile(tree.Path("err")), ExpandRoot(c.note, tree.root));
    Json doc = ExpectValidReport(ReadFile(tree.Path("json")));
    ASSERT_FALSE(doc.is_null());
    EXPECT_EQ(doc.at("status"), 0);
    EXPECT_EQ(doc.at("check").at("outcome"), c.outcome);
    std::string metrics = ReadFile(tree.Path("metrics/check.prom"));
    EXPECT_NE(metrics.find("qv_check_outcome{outcome=\"" + c.outcome + "\"} 1\n"), std::string::npos) << metrics;
    bool cut = c.note.find("could not be read whole") != std::string::npos;
    EXPECT_NE(metrics.find("qv_warning{action=\"check\",warning=\"process_list_incomplete\"} " +
                           std::string(cut ? "1" : "0") + "\n"),
              std::string::npos)
        << metrics;
    long peak_kib = std::atol(ReadFile(tree.Path("peak")).c_str());
    EXPECT_GT(peak_kib, 0);
    // The sanitizers' shadow and quarantine on top of qv's own: still far below what keeping the list whole takes.
    EXPECT_LE(peak_kib, (kSanitized ? 128 : 64) * 1024) << "peak resident memory in KiB";
  }
}

}  // namespace
}  // namespace qv::testing
