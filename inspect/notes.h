// One-line notes for standard error, written after a report that may not mean
// what it seems to. They never change the report itself or the exit status.
#pragma once

#include <string>
#include <string_view>

namespace qv::inspect {

// The dated layout found files but no day directory in log_directory: the
// nothing-found line says nothing about those files.
std::string NoDayDirectoriesNote(std::string_view log_directory);

// The region's tables name nothing for group ("control API", "control
// messaging", "data", "database control"): its verdict was about this machine.
std::string NoEndpointNote(std::string_view region, std::string_view group);

}  // namespace qv::inspect
