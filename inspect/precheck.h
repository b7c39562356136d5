// The network action: connection tests to a region's endpoint groups over the
// public and the private-line names, with a verdict per group on standard output.
#pragma once

#include <string_view>

namespace qv::inspect {

// Prints the report for sourceType and region, then an empty line.
void VltCheck(std::string_view sourceType, std::string_view region, bool verbose = false);

// Prints the report: header, then each group's names, ports and verdict, in a
// fixed order; each group appears as soon as it and every earlier one are done.
// verbose adds, under each group's verdicts, a line per test saying what became of it.
void networkPreCheck(std::string_view sourceType, std::string_view region, bool verbose = false);

}  // namespace qv::inspect
