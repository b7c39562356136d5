// Starting a child: what it inherits, how its output is read and capped, and
// that nothing is left running or unreaped once it is dropped.
#include "util/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

struct Ran {
  std::string out;
  std::string err;
  int status = -1;
};

void ExpectRan(const Ran& got, const Ran& want) {
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(got.status, want.status);
}

// Runs a shell script to its end, reading its output as a poll loop would.
Ran RunScript(const std::string& script, size_t cap, const SpawnOptions& options) {
  Child child;
  std::string error = SpawnChild("/bin/sh", {"sh", "-c", script}, child, options).text;
  EXPECT_EQ(error, "");
  Ran ran;
  while (child.out) {
    pollfd fds[1] = {{child.out.get(), POLLIN, 0}};
    // No case needs long; a child that blocks on a full pipe would end here.
    if (poll(fds, 1, 10000) <= 0) break;
    ReadChildOutput(child, ran.out, cap);
  }
  EXPECT_FALSE(child.out) << "output still open: " << script;
  // What is left: the error output to its end (no case writes much of it), and the status.
  std::string rest;
  EXPECT_TRUE(CollectChild(child, rest, ran.err, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  EXPECT_EQ(rest, "");
  ran.status = child.status;
  return ran;
}

SpawnOptions In(const std::string& cwd) {
  SpawnOptions options;
  options.cwd = cwd;
  return options;
}

SpawnOptions With(std::vector<std::string> env) {
  SpawnOptions options;
  options.env = std::move(env);
  return options;
}

SpawnOptions Errors(ErrorOutput err) {
  SpawnOptions options;
  options.err = err;
  return options;
}

TEST(SpawnChild, OutputStatusAndWhatTheChildInherits) {
  // A descriptor without close-on-exec, as a careless parent might hand qv.
  int leak = open("/dev/null", O_RDONLY);
  ASSERT_GE(leak, 0);
  std::string fd = std::to_string(leak);
  // Signals ignored when a shell starts stay ignored in it, so this shows the reset.
  signal(SIGTERM, SIG_IGN);
  setenv("QV_SPAWN_TEST", "parent", 1);
  const std::string both = "echo a; echo b >&2; echo c; echo d >&2";
  const struct {
    std::string title, script;
    size_t cap;
    SpawnOptions options;
    Ran want;
  } cases[] = {
      {"output and exit status", "printf 'a\\nb'; exit 3", 100, {}, {"a\nb", "", 3}},
      {"killed by a signal", "kill -9 $$", 100, {}, {"", "", 137}},
      {"output past the cap is drained and dropped",
       "head -c 300000 /dev/zero | tr '\\0' x; echo done", 5, {}, {"xxxxx", "", 0}},
      {"standard input and error are /dev/null",
       "readlink /proc/$$/fd/0 /proc/$$/fd/2; cat; echo oops >&2", 100, {},
       {"/dev/null\n/dev/null\n", "", 0}},
      {"no other descriptor is inherited", "ls /proc/$$/fd/" + fd + " 2>/dev/null", 100, {},
       {"", "", 2}},
      {"signal handling starts at the defaults", "kill -TERM $$; exit 0", 100, {},
       {"", "", 128 + SIGTERM}},
      {"error output on a pipe of its own", both, 100, Errors(ErrorOutput::kPipe),
       {"a\nc\n", "b\nd\n", 0}},
      {"error output on the output's pipe, in the order written", both, 100,
       Errors(ErrorOutput::kOutput), {"a\nb\nc\nd\n", "", 0}},
      {"this process's working directory", "pwd -P", 100, {},
       {std::filesystem::current_path().string() + "\n", "", 0}},
      {"a working directory of its own", "pwd -P", 100, In("/dev"), {"/dev\n", "", 0}},
      {"this process's environment", "echo \"$QV_SPAWN_TEST\"", 100, {}, {"parent\n", "", 0}},
      {"an environment of its own, in place of this process's",
       "echo \"${QV_SPAWN_TEST-unset} $ONLY\"", 100, With({"ONLY=mine"}), {"unset mine\n", "", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ExpectRan(RunScript(c.script, c.cap, c.options), c.want);
  }
  unsetenv("QV_SPAWN_TEST");
  signal(SIGTERM, SIG_DFL);
  close(leak);
}

TEST(SpawnChild, OnlyAbsolutePathsThatExist) {
  const struct {
    std::string path;
    SpawnOptions options;
  } cases[] = {
      {"sh", {}}, {"bin/sh", {}}, {"", {}}, {"/nonexistent/sh", {}}, {"/bin/sh", In("/nonexistent")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " in " + c.options.cwd);
    Child child;
    EXPECT_NE(SpawnChild(c.path, {"sh", "-c", "exit 0"}, child, c.options).text, "");
    EXPECT_EQ(child.pid, -1);
    EXPECT_FALSE(child.out);
    EXPECT_FALSE(child.err);
  }
}

TEST(SpawnChild, DroppingARunningChildKillsAndReapsIt) {
  pid_t pid = -1;
  {
    Child child;
    ASSERT_EQ(SpawnChild("/bin/sh", {"sh", "-c", "exec sleep 60"}, child).text, "");
    pid = child.pid;
    EXPECT_FALSE(ReapChild(child));
  }
  // Neither running nor a zombie: the id is gone.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(CollectChild, ReadsBothStreamsToTheirEndOrKillsAtTheDeadline) {
  using std::chrono::milliseconds;
  const struct {
    std::string title, script;
    milliseconds limit;
    bool ended;
    Ran want;
  } cases[] = {
      {"both streams to their end", "echo out; echo err >&2; exit 4", milliseconds(10000), true,
       {"out\n", "err\n", 4}},
      {"more than a pipe holds, on both",
       "head -c 200000 /dev/zero >&2; head -c 200000 /dev/zero", milliseconds(10000), true,
       {std::string(200000, '\0'), std::string(200000, '\0'), 0}},
      {"still running at the deadline: killed, what it wrote kept",
       "echo partial; echo late >&2; exec sleep 60", milliseconds(300), false,
       {"partial\n", "late\n", 128 + SIGKILL}},
      {"an error output held open past the deadline", "exec >&-; exec sleep 60", milliseconds(300),
       false, {"", "", 128 + SIGKILL}},
      {"both outputs closed, still running at the deadline: killed all the same",
       "echo listed; exec >&- 2>&-; exec sleep 60", milliseconds(300), false, {"listed\n", "", 128 + SIGKILL}},
      {"both outputs closed, then an exit before the deadline", "exec >&- 2>&-; sleep 0.1; exit 5",
       milliseconds(10000), true, {"", "", 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Child child;
    ASSERT_EQ(SpawnChild("/bin/sh", {"sh", "-c", c.script}, child, Errors(ErrorOutput::kPipe)).text, "");
    Ran ran;
    auto deadline = std::chrono::steady_clock::now() + c.limit;
    EXPECT_EQ(CollectChild(child, ran.out, ran.err, deadline), c.ended);
    ran.status = child.status;
    ExpectRan(ran, c.want);
    EXPECT_EQ(child.pid, -1);
    EXPECT_FALSE(child.out);
    EXPECT_FALSE(child.err);
  }
}

}  // namespace
}  // namespace qv
