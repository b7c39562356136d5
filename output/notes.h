// One-line notes on standard error where a run reads otherwise than it runs:
// options that were never read, an action that does nothing, a report about
// files or endpoints that were never looked at. Standard output and the exit
// status stay as they are; each note is a whole line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/report_writer.h"

namespace qv {

// Before the action: parsing stopped at the non-option arg, which is ignored
// with everything after it.
Note IgnoredArgumentsNote(std::string_view arg);

// Before the action: action is none of check, network and diagnose, so nothing runs.
Note UnknownActionNote(std::string_view action);

// As the walk passes it: a symbolic link to a directory where the days are,
// whose logs are not read (path as the run names it).
Note LinkedDayNote(std::string_view path);

// After the report: no ps to tell whether the client runs; a process list
// read only in part; a log directory taken from a process that is not the
// client run by root or by the user running qv (and why /proc could not tell,
// where it could not); a second client with another log directory; a dated
// log directory that held files but no day directory;
// and every tested group whose names are all empty in the region's tables.
// In that order; empty when there is nothing to note.
std::vector<Note> AfterReportNotes(const RunReport& run);

}  // namespace qv
