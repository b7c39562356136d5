#include "testing/run_qv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace qv::testing {
namespace {

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const std::string& x : extra) overridden |= x.substr(0, x.find('=')) == name;
    if (!overridden) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string QvPath() {
  const char* other = std::getenv("QV_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : QV_BINARY;
}

Started StartCommand(const std::vector<std::string>& argv_in, const RunOptions& options) {
  std::vector<std::string> argv = options.prefix;
  argv.insert(argv.end(), argv_in.begin(), argv_in.end());
  std::vector<std::string> env = Environment(options.env);
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, options.merge_stderr ? out_pipe[1] : err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  Started started;
  started.start = std::chrono::steady_clock::now();
  started.timeout_seconds = options.timeout_seconds;
  std::vector<char*> argp = Pointers(argv), envp = Pointers(env);
  int rc = posix_spawnp(&started.pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    started.pid = -1;
    started.spawn_error = std::string("spawn failed: ") + std::strerror(rc);
    return started;
  }
  started.out_fd = out_pipe[0];
  started.err_fd = err_pipe[0];
  return started;
}

RunResult WaitCommand(Started& started) {
  RunResult result;
  if (started.pid < 0) {
    result.err = started.spawn_error;
    return result;
  }
  pid_t pid = started.pid;
  auto start = started.start;
  auto deadline = start + std::chrono::duration<double>(started.timeout_seconds);
  pollfd fds[2] = {{started.out_fd, POLLIN, 0}, {started.err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_fds;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  started = Started{};
  return result;
}

RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options) {
  Started started = StartCommand(argv, options);
  return WaitCommand(started);
}

Started StartQv(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv = {QvPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return StartCommand(argv, options);
}

RunResult RunQv(const std::vector<std::string>& args, const RunOptions& options) {
  Started started = StartQv(args, options);
  return WaitCommand(started);
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qv-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace qv::testing
