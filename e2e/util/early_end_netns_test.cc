// Every way a run can end early, against each kind of child qv may be waiting
// on then: lookups on a nameserver that never answers, and a ps that never ends.
// However the run ends, with the status its caller expects, no child outlives qv.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "testing/log_tree.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"
#include "testing/time_scale.h"

namespace qv::testing {
namespace {

// One way to end the run. The shell that runs qv stops itself first, so that
// qv's standard output can lose its reader before qv writes to it.
struct Ending {
  std::string title;
  std::string before;    // shell commands run before qv
  std::string redirect;  // where the shell sends qv's standard output
  bool reader_gone;      // the read end of qv's standard output is closed first
  int sig;               // sent once every child is running; 0 for none
  int status;
  std::string err;
};

const std::string kWriteError = "qv: write error: no space left on device\n";

// Signals from outside, whatever qv waits on.
const Ending kSignals[] = {
    {"SIGINT", "", "", false, SIGINT, 128 + SIGINT, ""},
    {"SIGTERM", "", "", false, SIGTERM, 128 + SIGTERM, ""},
    {"SIGHUP", "", "", false, SIGHUP, 128 + SIGHUP, ""},
    {"SIGPIPE", "", "", false, SIGPIPE, 128 + SIGPIPE, ""},
};
// Writes that fail: only where qv writes while a child runs.
const Ending kWrites[] = {
    {"a reader that has gone", "", "", true, 0, 128 + SIGPIPE, ""},
    {"a reader that has gone, SIGPIPE ignored", "trap '' PIPE; ", "", true, 0, 1, ""},
    {"a full disk", "", " >/dev/full", false, 0, 1, kWriteError},
};

// What qv runs and waits on while it does.
struct Waiting {
  std::vector<std::string> args;
  RunOptions options;
  size_t children;  // how many run at once
};

// While one lives, what a child of this process leaves running when it ends
// becomes a child of this process rather than of init, there to be seen as
// soon as the child is reaped: no sleep decides whether anything was left.
class Adopter {
 public:
  Adopter() : adopting(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}
  ~Adopter() {
    KillAdopted();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  Adopter(const Adopter&) = delete;
  Adopter& operator=(const Adopter&) = delete;

  const bool adopting;  // false: the kernel took none of it, and nothing is seen

  // Kills and reaps what was adopted so far; gives their ids.
  static std::vector<pid_t> KillAdopted() {
    std::vector<pid_t> adopted = ChildrenOf(getpid(), 0, 0);
    for (pid_t pid : adopted) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return adopted;
  }
};

// Runs qv as waiting says, ends it as ending says, and checks how it ended.
void ExpectEnds(const Waiting& waiting, const Ending& ending) {
  SCOPED_TRACE(ending.title);
  Adopter adopter;
  ASSERT_TRUE(adopter.adopting) << strerror(errno);
  RunOptions options = waiting.options;
  options.prefix = {"sh", "-c", ending.before + "kill -STOP $$; exec \"$0\" \"$@\"" + ending.redirect};
  Started qv = StartQv(waiting.args, options);
  ASSERT_GE(qv.pid, 0) << qv.spawn_error;
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(qv.pid), &info, WSTOPPED | WEXITED | WNOWAIT), 0);
  ASSERT_EQ(info.si_code, CLD_STOPPED);
  if (ending.reader_gone) qv.out.reset();
  kill(qv.pid, SIGCONT);
  if (ending.sig != 0) {
    std::vector<pid_t> children = ChildrenOf(qv.pid, waiting.children, Scaled(5));
    ASSERT_EQ(children.size(), waiting.children);
    kill(qv.pid, ending.sig);
  }
  RunResult r = WaitCommand(qv);
  EXPECT_EQ(r.status, ending.status);
  EXPECT_EQ(r.err, ending.err);
  EXPECT_EQ(Adopter::KillAdopted(), std::vector<pid_t>{}) << "left running by qv";
}

using EarlyEndNetns = NetnsTest;

// A lookup per name of the vm report, each waiting on a nameserver that never
// answers: qv writes its header while all of them run.
TEST_F(EarlyEndNetns, NoLookupOutlivesTheRun) {
  UniqueFd resolver = SilentResolver();
  SetHosts("");
  const Waiting lookups{{"-a", "network", "-r", "cn-hangzhou", "-t", "vm"}, {}, 6};
  for (const Ending& ending : kSignals) ExpectEnds(lookups, ending);
  for (const Ending& ending : kWrites) ExpectEnds(lookups, ending);
}

// The check action of the file client without -l asks ps where the client
// runs, and a ps stuck on a hung mount never answers. Nothing is written
// while it runs, so only signals can end the run then.
TEST(EarlyEnd, NoPsOutlivesTheRun) {
  LogTree tree;
  tree.File("bin/ps", "#!/bin/sh\nexec /bin/sleep 120\n");
  tree.Mode("bin/ps", 0755);
  Waiting ps{{"-t", "file"}, {}, 1};
  ps.options.cwd = tree.root;
  ps.options.env = {"PATH=" + tree.Path("bin")};
  for (const Ending& ending : kSignals) ExpectEnds(ps, ending);
}

}  // namespace
}  // namespace qv::testing
