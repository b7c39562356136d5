// Where the file-backup client keeps its logs: the lines of the system's process
// list ("ps -ef") name it, and the kernel (/proc) says which of them is the client.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/proxy_rules.h"

namespace qv::check {

// How long "ps -ef" may take before it is killed and its list counts as cut short.
inline constexpr std::chrono::seconds kProcessListLimit{5};

// How much of ps's output is read: past it, ps is killed and its list counts as cut short.
inline constexpr size_t kProcessListBound = size_t{16} << 20;

// Where ps is looked for when the search path holds none, in this order; as
// getent is, at fixed places and never in the working directory.
inline const std::vector<std::string> kPsPaths = {"/usr/bin/ps", "/bin/ps"};

// The first space-separated field of processInfo holding id, a trailing
// "client/<id>" cut to "/", followed by "logs"; empty when no field holds id.
std::string extraceAgentPathFromProcess(std::string_view processInfo, std::string_view id);

// Why /proc could not tell what a listed process is.
enum class ProcUnknown {
  kNone,                // it could: the facts hold
  kNoPid,               // the line's PID column is no process id
  kGone,                // no /proc entry: ended, or not in this /proc's namespace
  kDenied,              // /proc refuses (hidepid, a process of another namespace)
  kNoProgram,           // no executable: a kernel thread, or a process ending
  kChanged,             // its command line no longer holds the line's path: not the process ps listed
  kNoWorkingDirectory,  // its path is relative and its working directory cannot be read
};

// What the kernel says of one process, each read through one /proc/PID
// directory descriptor, so all of one process even if its id is reused meanwhile.
struct ProcessFacts {
  ProcUnknown unknown = ProcUnknown::kNone;  // kNone: the fields below hold
  uid_t real_uid = 0;                        // the first value of "Uid:" in status
  std::string program;                       // exe's target, " (deleted)" dropped; comm where exe is denied
  std::string command;                       // cmdline, its arguments joined by spaces
  std::string cwd;                           // cwd's target; empty where it cannot be read
  // The proxy its environment sets, read from environ as it is read and the
  // rest of environ dropped; read only where the process runs the client as
  // root or as the user running qv; none where environ cannot be read.
  std::optional<net::ProxySettings> proxy;
};

// The first value of a /proc/PID/status text's "Uid:" line, the real owner;
// none where it has none.
std::optional<uid_t> RealUid(std::string_view status);

// Reads /proc/<pid> for the decimal pid ps printed.
ProcessFacts InspectProcess(std::string_view pid);

// The process-list line the log directory comes from.
struct ClientProcess {
  std::string agent_path;  // empty when no line names the client
  bool trusted = false;    // /proc says it runs the client, as root or as the user running qv
  ProcUnknown unknown = ProcUnknown::kNone;  // where it is not trusted: what /proc could not tell
  std::string pid;         // its PID column
  std::string owner;       // its UID column, as ps shows it; empty where the line has none
  std::string command;     // its CMD column's first word (argv[0]); empty where the line has none
  // Where another trusted line gives another log directory: the first such
  // (a second installation of the client); empty where none does.
  std::string other_agent_path;
  // Trusted only: the proxy settings of its environment (ProcessFacts::proxy);
  // none where it is not trusted or its environ cannot be read.
  std::optional<net::ProxySettings> proxy;
};

// The line of ps_output that gives the log directory. Each line naming the
// client ("vevirorad", else "vaultkeeper", anywhere) is judged by inspect of
// its PID column: it is trusted when its program's file name is one of the
// client's names, its real owner is root or self_uid, and its command line
// still holds the field the directory derives from; a relative directory reads
// against the process's working directory. The first trusted line is chosen;
// where none is, the first line naming the client. The columns are ps -ef's,
// or those a header line first names (PID; UID or USER; CMD or COMMAND).
// whole false: the output was cut short, and its last line without a line
// feed is no line.
ClientProcess ClientFromProcessList(std::string_view ps_output, bool whole,
                                    const std::function<ProcessFacts(std::string_view)>& inspect, uid_t self_uid);

// The ps to run: the first in the absolute directories of the search path,
// else the first of fixed that is an executable file; empty when none is.
std::string FindPs(const std::vector<std::string>& fixed = kPsPaths);

// How much of the list ps printed was read.
enum class ProcessListCut {
  kWhole,      // to the end of its output
  kTimeLimit,  // its output still open at kProcessListLimit
  kSizeLimit,  // more than kProcessListBound
};

struct ProcessList {
  std::string output;
  ProcessListCut cut = ProcessListCut::kWhole;
};

// The environment ps runs in: this process's, with every locale variable
// (LANG, LANGUAGE, LC_*) and what reshapes ps's columns (COLUMNS, PS_*) gone
// and LC_ALL=C, so its columns are those of the C locale.
std::vector<std::string> PsEnvironment(const std::vector<std::string>& environment);

// The standard output of "ps -ef" run from ps_path (standard error discarded,
// waited for); at most kProcessListBound bytes; whatever was captured if it
// fails, and if it is still running at kProcessListLimit (then killed, whether
// or not it closed its output); empty if there is none or it cannot start. One
// that cannot start for want of a process or descriptor is tried again until
// kProcessListLimit, then throws InternalError.
ProcessList ReadProcessList(const std::string& ps_path);

}  // namespace qv::check
