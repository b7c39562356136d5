// Where the file-backup client keeps its logs, found from the running client's
// command line in the system's process list ("ps -ef").
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace qv::check {

// How long "ps -ef" may take before it is killed and its output so far used.
inline constexpr std::chrono::seconds kProcessListLimit{5};

// Where ps is looked for when the search path holds none, in this order; as
// getent is, at fixed places and never in the working directory.
inline const std::vector<std::string> kPsPaths = {"/usr/bin/ps", "/bin/ps"};

// The first space-separated field of processInfo holding id, a trailing
// "client/<id>" cut to "/", followed by "logs"; empty when no field holds id.
std::string extraceAgentPathFromProcess(std::string_view processInfo, std::string_view id);

// The process-list line the log directory comes from.
struct ClientProcess {
  std::string agent_path;  // empty when no line names the client
  bool trusted = false;    // its command is the client, and its owner one qv trusts
  std::string owner;       // its UID column; empty where the line has none
  std::string command;     // its CMD column's first word (argv[0]); empty where the line has none
};

// How ps -ef names root and the user running qv (its effective id) in its UID
// column: "root", and each one's name in the user database, or its number
// where the database gives none (a static program may not see every user).
std::vector<std::string> TrustedOwners();

// The line of ps_output that gives the log directory. The first line whose
// command is the client ("vevirorad" or "vaultkeeper" as the last part of its
// path; a name among the arguments is not) and whose owner is one of
// trusted_owners is chosen, trusted; where none is, the first line naming the
// client anywhere, as a local user can start one. Within either, line order
// decides, and the directory is derived from "vevirorad" where the chosen line
// holds it, else from "vaultkeeper". The columns are ps -ef's, or those a
// header line first names (UID or USER, CMD or COMMAND). An owner ps cut to
// its width ("systemd+") stands for every trusted name it begins.
ClientProcess ClientFromProcessList(std::string_view ps_output, const std::vector<std::string>& trusted_owners);

// The ps to run: the first in the absolute directories of the search path,
// else the first of fixed that is an executable file; empty when none is.
std::string FindPs(const std::vector<std::string>& fixed = kPsPaths);

// The standard output of "ps -ef" run from ps_path (standard error discarded,
// waited for); whatever was captured if it fails or is still running at
// kProcessListLimit (then killed, whether or not it closed its output), empty
// if there is none or it cannot start. One that cannot start for want of a
// process or descriptor is tried again until kProcessListLimit, then throws
// InternalError.
std::string ReadProcessList(const std::string& ps_path);

}  // namespace qv::check
