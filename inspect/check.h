// The check action: settles the client's log directory, scans its logs against
// the catalogue and prints the per-day report on standard output.
#pragma once

#include <string_view>

namespace qv::inspect {

// Runs the action; an unreadable directory or file throws FatalError. verbose
// adds, under each finding, a line saying how often and where it was first seen.
void Check(std::string_view sourceType, std::string_view agentPath, bool verbose = false);

}  // namespace qv::inspect
