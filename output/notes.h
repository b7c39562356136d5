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

// After the report: the notes the check decided its run calls for
// (check::CheckNotes; of a process that is not the client, why /proc could
// not tell, where it could not), then diagnose's (day directories not named
// as dates, stale logs), then those of the network's groups (a group
// whose names are all empty in the region's tables). In that order; empty
// when there is nothing to note. Worded in English, but for the note on the
// error lines qv does not know, which follows the report's language.
std::vector<Note> AfterReportNotes(const RunReport& run, Language language);

}  // namespace qv
