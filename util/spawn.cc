#include "util/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <utility>

#include "util/eintr.h"
#include "util/error.h"
#include "util/signals.h"
#include "util/unique_fd.h"

extern char** environ;

namespace qv {
namespace {

int StatusOf(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// wait4 for child alone; flags 0 waits, WNOHANG does not. Termination waits
// while the child leaves the list of children, so a handler never kills an id
// reaped here; a blocking wait waits for the end first, with signals let through.
bool Reap(Child& child, int flags) {
  if (child.pid < 0) return true;
  if (flags == 0) {
    siginfo_t info{};
    RetryOnEintr([&] { return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT); });
  }
  int wstatus = 0;
  TerminationDeferred deferred;
  pid_t got = RetryOnEintr([&] { return waitpid(child.pid, &wstatus, WNOHANG); });
  if (got == 0) return false;
  // Reaped here, or (ECHILD) by someone else: either way the id is no longer ours.
  UntrackChild(child.pid);
  child.status = got > 0 ? StatusOf(wstatus) : -1;
  child.pid = -1;
  child.ended.reset();
  return true;
}

// Reads what fd holds now into output, up to cap; closes fd at its end.
bool ReadPipe(UniqueFd& fd, std::string& output, size_t cap) {
  if (!fd) return false;
  std::array<char, 16384> buffer;
  // A bounded number of reads: a child that never stops writing must not keep
  // the caller from its other work and its deadline.
  for (int reads = 0; reads < 4; ++reads) {
    ssize_t n = RetryOnEintr([&] { return read(fd.get(), buffer.data(), buffer.size()); });
    if (n > 0) {
      size_t room = output.size() < cap ? cap - output.size() : 0;
      output.append(buffer.data(), std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EAGAIN) return true;
    fd.reset();
    return false;
  }
  return true;
}

// A pipe whose read end is ours to poll; the child's end blocks as a plain
// standard output does.
SpawnError OpenPipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return {"pipe: " + ErrnoText(errno), errno};
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  int write_flags = fcntl(fds[1], F_GETFL);
  if (write_flags < 0 || fcntl(fds[1], F_SETFL, write_flags & ~O_NONBLOCK) != 0) {
    return {"pipe: " + ErrnoText(errno), errno};
  }
  return {};
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// A failed set-up call leaves the child without what the caller asked for:
// a defect to report, not a default to start with.
void CheckSetUp(int rc, const char* call) {
  if (rc != 0) throw InternalError(std::string(call) + ": " + ErrnoText(rc));
}

// posix_spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    CheckSetUp(posix_spawnattr_init(&attr), "posix_spawnattr_init");
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
      posix_spawnattr_destroy(&attr);
      CheckSetUp(rc, "posix_spawn_file_actions_init");
    }
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Milliseconds to deadline for poll: -1 for none, 0 once it has passed.
int PollTimeout(std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// False once a kernel has said it has no process descriptors.
std::atomic<bool> pidfd_supported{true};

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      out(std::move(other.out)),
      err(std::move(other.err)),
      ended(std::move(other.ended)),
      status(other.status) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    KillChild(*this);
    pid = std::exchange(other.pid, -1);
    out = std::move(other.out);
    err = std::move(other.err);
    ended = std::move(other.ended);
    status = other.status;
  }
  return *this;
}

Child::~Child() { KillChild(*this); }

// An empty or relative element would mean the working directory, where
// whoever can write could leave a program for qv (often root) to run.
std::string FindProgram(std::string_view name) {
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return "";
  std::string_view rest = search_path;
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (dir.starts_with('/')) {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

std::string FirstExecutableFile(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (IsExecutableFile(path)) return path;
  }
  return "";
}

SpawnError SpawnChild(const std::string& path, const std::vector<std::string>& argv,
                      Child& child, const SpawnOptions& options) {
  KillChild(child);
  if (path.empty() || path.front() != '/') return {"not an absolute path: " + path, ENOENT};
  UniqueFd out_read, out_write, err_read, err_write;
  SpawnError error = OpenPipe(out_read, out_write);
  if (error.text.empty() && options.err == ErrorOutput::kPipe) error = OpenPipe(err_read, err_write);
  if (!error.text.empty()) return error;

  SpawnSetup setup;
  posix_spawn_file_actions_t* actions = &setup.actions;
  CheckSetUp(posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
             "posix_spawn_file_actions_addopen");
  CheckSetUp(posix_spawn_file_actions_adddup2(actions, out_write.get(), STDOUT_FILENO),
             "posix_spawn_file_actions_adddup2");
  switch (options.err) {
    case ErrorOutput::kNull:
      CheckSetUp(posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0),
                 "posix_spawn_file_actions_addopen");
      break;
    case ErrorOutput::kPipe:
      CheckSetUp(posix_spawn_file_actions_adddup2(actions, err_write.get(), STDERR_FILENO),
                 "posix_spawn_file_actions_adddup2");
      break;
    case ErrorOutput::kOutput:
      CheckSetUp(posix_spawn_file_actions_adddup2(actions, out_write.get(), STDERR_FILENO),
                 "posix_spawn_file_actions_adddup2");
      break;
  }
  if (!options.cwd.empty()) {
    CheckSetUp(posix_spawn_file_actions_addchdir_np(actions, options.cwd.c_str()),
               "posix_spawn_file_actions_addchdir_np");
  }
  // Whatever this process was given without close-on-exec stays here.
  CheckSetUp(posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1),
             "posix_spawn_file_actions_addclosefrom_np");
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  CheckSetUp(posix_spawnattr_setsigmask(&setup.attr, &none), "posix_spawnattr_setsigmask");
  CheckSetUp(posix_spawnattr_setsigdefault(&setup.attr, &all), "posix_spawnattr_setsigdefault");
  CheckSetUp(posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
             "posix_spawnattr_setflags");

  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = options.env ? Pointers(*options.env) : std::vector<char*>{};
  char** envp = options.env ? env.data() : environ;
  pid_t pid = -1;
  // A termination between the start and the list would leave this child behind.
  TerminationDeferred deferred;
  int rc = posix_spawn(&pid, path.c_str(), actions, &setup.attr, args.data(), envp);
  if (rc != 0) return {"spawn " + path + ": " + ErrnoText(rc), rc};
  child.pid = pid;
  child.out = std::move(out_read);
  child.err = std::move(err_read);
  child.status = -1;
  if (!TrackChild(pid)) {
    KillChild(child);
    return {"spawn " + path + ": too many children at once", EAGAIN};
  }
  return {};
}

bool ReadChildOutput(Child& child, std::string& output, size_t cap) {
  return ReadPipe(child.out, output, cap);
}

bool CollectChild(Child& child, std::string& output, std::string& error,
                  std::chrono::steady_clock::time_point deadline) {
  return CollectChildBounded(child, output, error, deadline, std::numeric_limits<size_t>::max()) ==
         CollectEnd::kEnded;
}

CollectEnd CollectChildBounded(Child& child, std::string& output, std::string& error,
                               std::chrono::steady_clock::time_point deadline, size_t output_limit) {
  constexpr size_t kAll = std::numeric_limits<size_t>::max();
  // One byte past the limit tells a child that wrote more from one that wrote just that.
  size_t cap = output_limit == kAll ? kAll : output_limit + 1;
  for (;;) {
    bool reading = child.out || child.err;
    // Output that has ended says nothing of the child: it may close it and stay.
    if (!reading && ReapChild(child)) return CollectEnd::kEnded;
    int timeout_ms = PollTimeout(deadline);
    if (timeout_ms == 0) break;
    int exit_fd = reading ? -1 : ChildExitFd(child);
    if (!reading && exit_fd < 0) {
      int recheck = static_cast<int>(kExitRecheck.count());
      timeout_ms = timeout_ms < 0 ? recheck : std::min(timeout_ms, recheck);
    }
    // poll passes over a negative descriptor: either stream may have ended.
    std::array<pollfd, 3> fds = {pollfd{child.out.get(), POLLIN, 0}, pollfd{child.err.get(), POLLIN, 0},
                                 pollfd{exit_fd, POLLIN, 0}};
    if (poll(fds.data(), fds.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) ReadChildOutput(child, output, cap);
    if (fds[1].revents != 0) ReadPipe(child.err, error, kAll);
    if (output.size() > output_limit) {
      output.resize(output_limit);
      KillChild(child);
      return CollectEnd::kOutputLimit;
    }
  }
  bool output_ended = !child.out;
  KillChild(child);
  return output_ended ? CollectEnd::kStayed : CollectEnd::kDeadline;
}

bool ReapChild(Child& child) { return Reap(child, WNOHANG); }

int ChildExitFd(Child& child) {
  if (child.pid < 0) return -1;
  if (!child.ended && pidfd_supported.load()) {
    // Not yet reaped, so the id still names this child even if it has ended.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    if (fd < 0 && errno == ENOSYS) pidfd_supported.store(false);
    child.ended.reset(fd);
  }
  return child.ended.get();
}

void KillChild(Child& child) {
  child.out.reset();
  child.err.reset();
  child.ended.reset();
  if (child.pid < 0) return;
  // Not yet reaped, so the id still names this child even if it has ended.
  kill(child.pid, SIGKILL);
  Reap(child, 0);
}

}  // namespace qv
