/*
 * Works out the client's log directory from the running processes. ReadProcessList finds ps, runs
 * it with -ef and returns what it printed, or an empty string when it cannot be found or started.
 * AgentPathFromProcessList searches such text for a line with a client name and passes that line
 * to extraceAgentPathFromProcess, which makes the directory path from one field of it. The two
 * halves share no state, and an empty path means that no client was seen.
 */
#include "inspect/agent_path.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "util/lines.h"

// POSIX leaves this declaration to the program; ps is started with the same environment as qv.
extern char** environ;

namespace qv::inspect {
namespace {

constexpr std::string_view kClientNames[] = {"vevirorad", "vaultkeeper"};

// Reads fd to its end; a read error ends the output like the end of input.
std::string ReadAll(int fd) {
  std::string output;
  std::array<char, 65536> buffer;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      output.append(buffer.data(), static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // errno is looked at only when n is negative, so a value left by an earlier call cannot turn
      // the end of input into a retry.
      return output;
    }
  }
}

// The first "ps" that is an executable file in an absolute directory of the
// search path, or empty. An empty or relative element would mean the working
// directory, where whoever can write could leave a "ps" for qv (often root) to run.
std::string FindPs() {
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return "";
  std::string_view rest = search_path;
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (dir.starts_with('/')) {
      std::string candidate = std::string(dir) + "/ps";
      struct stat info {};
      // A directory can pass the X_OK test as well, hence the check for a regular file.
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

void WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string extraceAgentPathFromProcess(std::string_view processInfo, std::string_view id) {
  std::string_view rest = processInfo;
  for (;;) {
    size_t space = rest.find(' ');
    std::string_view field = rest.substr(0, space);
    if (field.find(id) != std::string_view::npos) {
      std::string suffix = "client/" + std::string(id);
      // "/opt/x/client/vevirorad" is cut to "/opt/x/" and returned as "/opt/x/logs": the slash
      // before "client" stays, so "logs" is added without one.
      if (field.ends_with(suffix)) field.remove_suffix(suffix.size());
      return std::string(field) + "logs";
    }
    if (space == std::string_view::npos) return "";
    rest.remove_prefix(space + 1);
  }
}

std::string AgentPathFromProcessList(std::string_view ps_output) {
  std::string path;
  ForEachLine(ps_output, [&path](std::string_view line) {
    for (std::string_view name : kClientNames) {
      if (line.find(name) != std::string_view::npos) {
        // The client names hold no space, so a name found in the line lies within one field and
        // the path cannot come back empty.
        path = extraceAgentPathFromProcess(line, name);
        return false;
      }
    }
    return true;
  });
  return path;
}

std::string ReadProcessList() {
  std::string ps_path = FindPs();
  if (ps_path.empty()) return "";
  int pipe_fds[2];
  // Both ends close on exec; the child keeps only the copy that dup2 makes as its standard output.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char ps[] = "ps";
  char ef[] = "-ef";
  char* argv[] = {ps, ef, nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, ps_path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or ReadAll would never see the end of
  // input.
  close(pipe_fds[1]);
  std::string output = rc == 0 ? ReadAll(pipe_fds[0]) : "";
  close(pipe_fds[0]);
  // Waiting comes after reading, since ps would block on a full pipe while qv waited for it. After
  // a failed spawn there is no child to wait for.
  if (rc == 0) WaitFor(pid);
  return output;
}

}  // namespace qv::inspect
