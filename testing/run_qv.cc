#include "testing/run_qv.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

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

// What a shell would run for program: a bare name from PATH, a path from here
// (not from the child's working directory).
std::string ProgramPath(const std::string& program) {
  if (program.find('/') == std::string::npos) return FindProgram(program);
  return std::filesystem::absolute(program).string();
}

}  // namespace

bool QvIsAnotherBuild() { return QvPath() != QV_BINARY; }

std::string QvPath() {
  const char* other = std::getenv("QV_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : QV_BINARY;
}

Started StartCommand(const std::vector<std::string>& argv_in, const RunOptions& options) {
  std::vector<std::string> argv = options.prefix;
  argv.insert(argv.end(), argv_in.begin(), argv_in.end());
  SpawnOptions spawn;
  spawn.cwd = options.cwd;
  if (!options.env.empty()) spawn.env = Environment(options.env);
  spawn.err = options.merge_stderr ? ErrorOutput::kOutput : ErrorOutput::kPipe;

  Started started;
  started.start = std::chrono::steady_clock::now();
  started.timeout_seconds = options.timeout_seconds;
  if (argv.empty()) {
    started.spawn_error = "spawn failed: no program";
    return started;
  }
  std::string path = ProgramPath(argv.front());
  std::string error = path.empty() ? argv.front() + " not found on PATH"
                                   : SpawnChild(path, argv, started, spawn).text;
  if (!error.empty()) started.spawn_error = "spawn failed: " + error;
  return started;
}

RunResult WaitCommand(Started& started) {
  RunResult result;
  if (started.pid < 0) {
    result.err = started.spawn_error;
    return result;
  }
  auto deadline = started.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(started.timeout_seconds));
  result.timed_out = !CollectChild(started, result.out, result.err, deadline);
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started.start).count();
  result.status = started.status;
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

std::vector<pid_t> ChildrenOf(pid_t parent, size_t at_least, double timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  for (;;) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // "pid (name) state ppid ...": the name may hold spaces and parentheses.
      std::istringstream rest(line.substr(line.rfind(')') + 1));
      char state = 0;
      pid_t ppid = 0;
      if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(entry.path().filename()));
    }
    if (children.size() >= at_least || std::chrono::steady_clock::now() >= deadline) return children;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

std::string MakeTempDir(const std::string& base) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = !base.empty() ? base : std::string(tmpdir && *tmpdir ? tmpdir : "/tmp");
  pattern += "/qv-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace qv::testing
