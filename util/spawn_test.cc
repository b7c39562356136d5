// Starting a child: what it inherits, how its output is read and capped, and
// that nothing is left running or unreaped once it is dropped.
#include "util/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qv {
namespace {

struct Ran {
  std::string out;
  int status = -1;
};

// Runs a shell script to its end, reading its output as a poll loop would.
Ran RunScript(const std::string& script, size_t cap = 1 << 20) {
  Child child;
  std::string error = SpawnChild("/bin/sh", {"sh", "-c", script}, child);
  EXPECT_EQ(error, "");
  Ran ran;
  while (child.out >= 0) {
    pollfd fd{child.out, POLLIN, 0};
    // No case needs long; a child that blocks on a full pipe would end here.
    if (poll(&fd, 1, 10000) <= 0) break;
    ReadChildOutput(child, ran.out, cap);
  }
  EXPECT_EQ(child.out, -1) << "output still open: " << script;
  ran.status = WaitChild(child);
  return ran;
}

TEST(SpawnChild, OutputStatusAndWhatTheChildInherits) {
  // A descriptor without close-on-exec, as a careless parent might hand qv.
  int leak = open("/dev/null", O_RDONLY);
  ASSERT_GE(leak, 0);
  std::string fd = std::to_string(leak);
  // Signals ignored when a shell starts stay ignored in it, so this shows the reset.
  signal(SIGTERM, SIG_IGN);
  const struct {
    std::string title, script;
    size_t cap;
    std::string out;
    int status;
  } cases[] = {
      {"output and exit status", "printf 'a\\nb'; exit 3", 100, "a\nb", 3},
      {"killed by a signal", "kill -9 $$", 100, "", 137},
      {"output past the cap is drained and dropped",
       "head -c 300000 /dev/zero | tr '\\0' x; echo done", 5, "xxxxx", 0},
      {"standard input and error are /dev/null",
       "readlink /proc/$$/fd/0 /proc/$$/fd/2; cat; echo oops >&2", 100,
       "/dev/null\n/dev/null\n", 0},
      {"no other descriptor is inherited", "ls /proc/$$/fd/" + fd + " 2>/dev/null", 100, "", 2},
      {"signal handling starts at the defaults", "kill -TERM $$; exit 0", 100, "", 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Ran ran = RunScript(c.script, c.cap);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.status, c.status);
  }
  signal(SIGTERM, SIG_DFL);
  close(leak);
}

TEST(SpawnChild, OnlyAbsolutePathsThatExist) {
  for (const std::string path : {"sh", "bin/sh", "", "/nonexistent/sh"}) {
    Child child;
    EXPECT_NE(SpawnChild(path, {"sh", "-c", "exit 0"}, child), "") << path;
    EXPECT_EQ(child.pid, -1) << path;
    EXPECT_EQ(child.out, -1) << path;
  }
}

TEST(SpawnChild, DroppingARunningChildKillsAndReapsIt) {
  pid_t pid = -1;
  {
    Child child;
    ASSERT_EQ(SpawnChild("/bin/sh", {"sh", "-c", "exec sleep 60"}, child), "");
    pid = child.pid;
    EXPECT_FALSE(ReapChild(child));
  }
  // Neither running nor a zombie: the id is gone.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace qv
