// Where the file-backup client keeps its logs, found from the running client's
// command line in the system's process list ("ps -ef").
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qv::check {

// How long "ps -ef" may take before it is killed and its output so far used.
inline constexpr std::chrono::seconds kProcessListLimit{5};

// The first space-separated field of processInfo holding id, a trailing
// "client/<id>" cut to "/", followed by "logs"; empty when no field holds id.
std::string extraceAgentPathFromProcess(std::string_view processInfo, std::string_view id);

// The log directory from the first line of ps_output naming the client
// ("vevirorad" preferred over "vaultkeeper" on one line); empty when none does.
std::string AgentPathFromProcessList(std::string_view ps_output);

// The standard output of "ps -ef" (found in the absolute directories of the
// search path only, standard error discarded, waited for); whatever was
// captured if it fails or is still running at kProcessListLimit (then killed,
// whether or not it closed its output), empty if there is none or it cannot
// start. One that cannot start for want of a process or descriptor is tried
// again until kProcessListLimit, then throws InternalError.
std::string ReadProcessList();

}  // namespace qv::check
