#include "util/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "util/error.h"

extern char** environ;

namespace qv {
namespace {

int StatusOf(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

void CloseOutput(Child& child) {
  if (child.out >= 0) close(child.out);
  child.out = -1;
}

// waitpid for child alone; flags 0 waits, WNOHANG does not.
bool Reap(Child& child, int flags) {
  if (child.pid < 0) return true;
  int wstatus = 0;
  pid_t got;
  do {
    got = waitpid(child.pid, &wstatus, flags);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  // Reaped here, or (ECHILD) by someone else: either way the id is no longer ours.
  child.status = got > 0 ? StatusOf(wstatus) : -1;
  child.pid = -1;
  return true;
}

// posix_spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Child::Child(Child&& other) noexcept
    : pid(std::exchange(other.pid, -1)), out(std::exchange(other.out, -1)), status(other.status) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    KillChild(*this);
    pid = std::exchange(other.pid, -1);
    out = std::exchange(other.out, -1);
    status = other.status;
  }
  return *this;
}

Child::~Child() { KillChild(*this); }

std::string SpawnChild(const std::string& path, const std::vector<std::string>& argv,
                       Child& child) {
  KillChild(child);
  if (path.empty() || path.front() != '/') return "not an absolute path: " + path;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return "pipe: " + ErrnoText(errno);
  // Only the read end is ours to poll; the child's end blocks as a plain stdout does.
  int write_flags = fcntl(pipe_fds[1], F_GETFL);
  if (write_flags >= 0) fcntl(pipe_fds[1], F_SETFL, write_flags & ~O_NONBLOCK);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Whatever this process was given without close-on-exec stays here.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, args.data(), environ);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return "spawn " + path + ": " + ErrnoText(rc);
  }
  child.pid = pid;
  child.out = pipe_fds[0];
  child.status = -1;
  return "";
}

bool ReadChildOutput(Child& child, std::string& output, size_t cap) {
  if (child.out < 0) return false;
  std::array<char, 16384> buffer;
  // A bounded number of reads: a child that never stops writing must not keep
  // the caller from its other work and its deadline.
  for (int reads = 0; reads < 4; ++reads) {
    ssize_t n = read(child.out, buffer.data(), buffer.size());
    if (n > 0) {
      size_t room = output.size() < cap ? cap - output.size() : 0;
      output.append(buffer.data(), std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    CloseOutput(child);
    return false;
  }
  return true;
}

bool ReapChild(Child& child) { return Reap(child, WNOHANG); }

int WaitChild(Child& child) {
  Reap(child, 0);
  return child.status;
}

void KillChild(Child& child) {
  CloseOutput(child);
  if (child.pid < 0) return;
  // Not yet reaped, so the id still names this child even if it has ended.
  kill(child.pid, SIGKILL);
  Reap(child, 0);
}

}  // namespace qv
