// The check action's second half: walks the log directory in the client's
// layout, scanning every file, then renders each problem once per day.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/grep_file.h"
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

// The findings of one run, days in visiting order; days without findings left
// out. read_errors: the files whose reading failed after they opened, in
// visiting order; their findings up to the failure are in dailyDiagInfo.
struct Report {
  std::vector<DailyDiagnosis> dailyDiagInfo;
  std::vector<ReadFailure> read_errors;
};

// The database layout is one file, "agent.log"; every other type has day directories.
bool SingleFileLayout(std::string_view source_type);

// Lists agentPath, then scans "agent.log" in it ("db") or the regular files of
// each day directory, newest day first (sub-directories are not entered),
// numbering first lines if asked. Throws FatalError on a listing or open
// failure. A read that fails after a file opened is written at once to
// standard error as a dated line ("read PATH: cause"), kept in read_errors,
// and the walk goes on.
Report WalkLogs(const Scanner& scanner, const std::string& agent_path, std::string_view source_type,
                scan::LineNumbers numbers = scan::LineNumbers::kSkip);

// The report's lines for its findings: a heading per day (none for "db"), a
// line per finding. verbose adds under each finding its tally, as a line that
// starts with two spaces.
std::string FormatReport(const Report& report, std::string_view agent_path, std::string_view source_type,
                         bool verbose = false);

// One finding's line: its identifier, solution and link, for a network
// problem after the remote address its line names.
std::string FindingLine(const Diagnosis& diagnosis);

// Where a day's file lies under the log directory it was opened under.
std::string RelativePath(const FileDiagnosis& file, std::string_view agent_path);

}  // namespace qv::inspect
