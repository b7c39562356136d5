// Runs a program (by default the qv under test) with an argument vector and captures
// its standard output, standard error and exit status, for end-to-end tests.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "util/spawn.h"

namespace qv::testing {

struct RunOptions {
  std::string cwd;                      // empty: the test's own
  std::vector<std::string> env;         // extra NAME=VALUE entries, override the test's
  std::vector<std::string> prefix;      // run argv behind these, e.g. {"setpriv", ...}
  bool merge_stderr = false;            // both streams into one pipe, as `2>&1`
  double timeout_seconds = 60;          // then the child is killed
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;         // exit status, or 128 + signal number
  bool timed_out = false;
  double seconds = 0;      // wall time
};

// A child started without waiting for it; its output waits in the pipes out
// and err (-1 when merged into out). pid is -1 when it could not be started.
struct Started : Child {
  std::chrono::steady_clock::time_point start;
  double timeout_seconds = 60;
  std::string spawn_error;
};

// Whether this build, and so the qv under test, runs the sanitizers: their
// runtime needs descriptors and a thread of its own, which tight limits deny.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The path of the qv under test: $QV_TEST_BINARY where set (another build of
// qv, such as a cross-built one behind an emulator), else the one built here.
std::string QvPath();

// True when the qv under test is not the one built here ($QV_TEST_BINARY, such
// as a cross-built one behind an emulator): a limit put on it binds the
// emulator's own descriptors, threads and shell too, not qv's alone.
bool QvIsAnotherBuild();

// Runs argv[0] (a bare name looked up in the absolute directories of this
// process's PATH) with argv.
RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs the qv under test with args.
RunResult RunQv(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts argv as RunCommand does, and returns while it runs.
Started StartCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts the qv under test with args, and returns while it runs.
Started StartQv(const std::vector<std::string>& args, const RunOptions& options = {});

// Collects the output of a started child until it ends (killed at its timeout),
// then reaps it; started is spent afterwards.
RunResult WaitCommand(Started& started);

// The processes whose parent is pid, as /proc lists them once at least
// at_least of them are there, or when timeout_seconds have passed.
std::vector<pid_t> ChildrenOf(pid_t parent, size_t at_least = 1, double timeout_seconds = 5);

// True while pid names a process, a zombie included.
bool ProcessExists(pid_t pid);

// A fresh directory under base, or the system's temporary directory when base
// is empty; removed by the caller.
std::string MakeTempDir(const std::string& base = "");

// Writes content to path, creating or truncating it.
void WriteFile(const std::string& path, const std::string& content);

// The bytes of the file at path; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// text without the lines that start with two spaces: those only -v adds.
inline std::string WithoutDetails(const std::string& text) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 2, "  ") != 0) kept.append(text, at, end - at);
    at = end;
  }
  return kept;
}

}  // namespace qv::testing
