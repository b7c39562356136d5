// Child processes started from a fixed path without a shell, whose output the
// caller reads from its own poll loop or to its end; killed and reaped when dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/unique_fd.h"

namespace qv {

// Where a child's standard error goes.
enum class ErrorOutput {
  kNull,    // /dev/null
  kPipe,    // a pipe of its own, read through Child::err
  kOutput,  // the standard output's pipe, as `2>&1`: both in the order written
};

struct SpawnOptions {
  std::string cwd;                               // empty: this process's
  std::optional<std::vector<std::string>> env;   // the whole environment; none: this process's
  ErrorOutput err = ErrorOutput::kNull;
};

// Where no descriptor tells that a child has ended (ChildExitFd gives none),
// how soon to look again once its output has ended.
inline constexpr std::chrono::milliseconds kExitRecheck{1};

// A started child and the read ends of its output. Owning: dropping a child
// that was not reaped yet kills it (SIGKILL) and reaps it.
struct Child {
  pid_t pid = -1;      // -1 once reaped, or when nothing was started
  UniqueFd out;        // non-blocking, close-on-exec; empty once the output has ended
  UniqueFd err;        // as out, for a standard error on a pipe of its own
  UniqueFd ended;      // once ChildExitFd opened it: polls readable when the child has ended
  int status = -1;     // once reaped: the exit status, or 128 + the signal number

  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
};

// The first executable regular file called name in an absolute directory of
// PATH; empty when there is none, PATH unset or empty included.
std::string FindProgram(std::string_view name);

// The first of paths that is an executable regular file; empty when none is.
// For a program looked for at fixed places, never on the search path.
std::string FirstExecutableFile(const std::vector<std::string>& paths);

// Why a child could not be started: empty text when it was.
struct SpawnError {
  std::string text;  // "pipe: too many open files", "spawn /bin/ps: no such file or directory"
  int err = 0;       // the errno behind text; IsShortage tells whether trying later may do
};

// Starts the program at path, which must be absolute (no search path, no
// current directory), with argv (argv[0] included), in options.cwd with
// options.env; its standard input is /dev/null, its standard output is
// child.out, its standard error goes where options.err says, it inherits no
// other descriptor and starts with default signal handling. Returns why it
// could not start (child is then left without a process), or no error. A
// set-up call of posix_spawn that fails throws InternalError.
SpawnError SpawnChild(const std::string& path, const std::vector<std::string>& argv,
                      Child& child, const SpawnOptions& options = {});

// Reads what child.out holds now and appends it to output while output is
// shorter than cap bytes; what goes beyond cap is read and dropped, so the
// child never blocks on a full pipe. Returns false once the output has ended
// (end of file or a read error), and then closes child.out.
bool ReadChildOutput(Child& child, std::string& output, size_t cap);

// Reads child's output (and its error output, where that has a pipe) to their
// end and reaps the child once it has ended. A child still running at
// deadline, whether or not its output has ended, is killed and reaped instead
// (as on a failed poll), and this returns false; what was read so far stays.
bool CollectChild(Child& child, std::string& output, std::string& error,
                  std::chrono::steady_clock::time_point deadline =
                      std::chrono::steady_clock::time_point::max());

// How CollectChildBounded ended.
enum class CollectEnd {
  kEnded,        // the child ended and was reaped
  kStayed,       // its output ended but the child was still running at the deadline: killed
  kDeadline,     // its output was still open at the deadline: killed
  kOutputLimit,  // it wrote more than the limit: killed
};

// As CollectChild, keeping at most output_limit bytes of its output: once
// the child has written more, it is killed and reaped at once, and output
// holds the first output_limit bytes.
CollectEnd CollectChildBounded(Child& child, std::string& output, std::string& error,
                               std::chrono::steady_clock::time_point deadline, size_t output_limit);

// Reaps child if it has ended, without waiting. True once it is reaped.
bool ReapChild(Child& child);

// A descriptor that polls readable once child has ended (a process
// descriptor), opened on first call; -1 where the kernel has none or no
// descriptor is free: then look again after kExitRecheck.
int ChildExitFd(Child& child);

// Kills child unless it is reaped already, reaps it and closes its output.
void KillChild(Child& child);

}  // namespace qv
