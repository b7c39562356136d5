// The check action's second half: walks the log directory in the client's
// layout, scanning every file, then renders each problem once per day.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/grep_file.h"
#include "inspect/language.h"
#include "scan/stream_scan.h"

namespace qv::inspect {

// How often one problem showed on one day, over all the day's files. Where it
// was first seen is the finding the day keeps: its file and line number.
struct ProblemTally {
  int64_t lines = 0;  // lines holding it
  int64_t files = 0;  // files holding it
};

// The findings of one day, files in visiting order; each problem in the first
// file that holds it only (the walk drops later repeats as it goes, after
// adding them to the tallies).
struct DailyDiagnosis {
  std::vector<FileDiagnosis> fileDiagList;
  std::string date;                              // the day directory's name; empty for the database layout
  std::map<std::string, ProblemTally> tallies;  // by identifier, one per problem of the day
};

// The findings of one run, days in visiting order; days without findings left out.
struct Report {
  std::vector<DailyDiagnosis> dailyDiagInfo;
  // Dated layout only: the log directory held a regular file but no
  // sub-directory, so none of its files was read.
  bool no_day_directories = false;
};

// How far a walk has come.
struct WalkProgress {
  std::string day;    // the day directory being read; empty in the single-file layout
  int64_t files = 0;  // regular files opened so far, the one being read included
  int64_t bytes = 0;  // bytes read so far
};

// Hears of a walk's progress when a file is opened and after every chunk read,
// for a display while it runs: it must be cheap. Unset, the walk counts nothing.
using WalkObserver = std::function<void(const WalkProgress&)>;

// The database layout is one file, "agent.log"; every other type has day directories.
bool SingleFileLayout(std::string_view source_type);

// Lists agentPath, then scans "agent.log" in it ("db") or each entry of each
// day directory, newest day first, numbering first lines if asked, telling
// observer (if set) as it reads. Throws FatalError on a listing or open failure.
Report WalkLogs(const Scanner& scanner, const std::string& agent_path, std::string_view source_type,
                scan::LineNumbers numbers = scan::LineNumbers::kSkip, const WalkObserver& observer = {});

// The report's lines for its findings in language: a heading per day (none
// for "db"), a line per finding. verbose adds under each finding its tally, as
// a line that starts with two spaces (the same words in every language).
std::string FormatReport(const Report& report, std::string_view agent_path, std::string_view source_type,
                         Language language, bool verbose = false);

// One finding's line in language: its identifier, solution and link, for a
// network problem with the remote address its line names.
std::string FindingLine(const Diagnosis& diagnosis, Language language);

// Where a day's file lies under the log directory it was opened under.
std::string RelativePath(const FileDiagnosis& file, std::string_view agent_path);

}  // namespace qv::inspect
