#include "util/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace qv {
namespace {

// SIGPIPE too: a reader that has gone (`qv | head -1`) ends the run at the
// next write, while lookups may still be running.
constexpr int kTermination[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Far more than a run ever has at once: a lookup per name and one ps. Plain
// atomic slots, so that the handler reads the list in any state it is caught in.
std::array<std::atomic<pid_t>, 256> children;

// What the handler writes to standard error. The text is unset while its size
// changes, so that a signal caught between the two stores writes nothing.
std::atomic<const char*> termination_text{nullptr};
std::atomic<size_t> termination_size{0};

// The temporary file: the name is written while the descriptor reads -1, and
// both only with termination deferred on the one thread that takes signals.
std::atomic<int> temporary_dir{-1};
char temporary_name[NAME_MAX + 1];
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kTermination) sigaddset(&set, sig);
  return set;
}

// Only async-signal-safe calls. Children are killed before any is reaped, so
// that they die together rather than one after the other.
void OnTermination(int sig) {
  for (std::atomic<pid_t>& slot : children) {
    if (pid_t pid = slot.load(); pid > 0) kill(pid, SIGKILL);
  }
  for (std::atomic<pid_t>& slot : children) {
    pid_t pid = slot.exchange(0);
    if (pid <= 0) continue;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Before the descriptors close: the directory's is one of them.
  if (int dir = temporary_dir.load(); dir >= 0) unlinkat(dir, temporary_name, 0);
  if (const char* text = termination_text.load()) {
    ssize_t ignored = write(STDERR_FILENO, text, termination_size.load());
    (void)ignored;
  }
  // Sockets, pipes and files: an attempt in flight ends here, not at its limit.
  close_range(STDERR_FILENO + 1, ~0U, 0);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(sig, &default_action, nullptr);
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

void InstallTerminationHandlers() {
  struct sigaction action {};
  action.sa_handler = OnTermination;
  action.sa_mask = TerminationSet();
  for (int sig : kTermination) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

TerminationDeferred::TerminationDeferred() {
  sigset_t set = TerminationSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminationDeferred::~TerminationDeferred() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void RemoveOnTermination(int dir_fd, const char* name) {
  std::strncpy(temporary_name, name, sizeof temporary_name - 1);
  temporary_dir.store(dir_fd);
}

void ForgetTemporaryFile() { temporary_dir.store(-1); }

void WriteOnTermination(std::string_view text) {
  termination_text.store(nullptr);
  termination_size.store(text.size());
  if (!text.empty()) termination_text.store(text.data());
}

bool TrackChild(pid_t pid) {
  for (std::atomic<pid_t>& slot : children) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return true;
  }
  return false;
}

void UntrackChild(pid_t pid) {
  for (std::atomic<pid_t>& slot : children) {
    pid_t tracked = pid;
    if (slot.compare_exchange_strong(tracked, 0)) return;
  }
}

}  // namespace qv
