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
#include "inspect/source_type.h"
#include "scan/stream_scan.h"

namespace qv::inspect {

// How often one problem showed on one day, over all the day's files. Where it
// was first seen is the finding the day keeps: its file and line number.
struct ProblemTally {
  int64_t lines = 0;  // lines holding it
  int64_t files = 0;  // files holding it
  DistinctAddresses addresses;  // a network problem's, in the order the walk met them (details only)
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

// Hears how a walk goes, for a display while it runs. read: when a file is
// opened and after every chunk read; it must be cheap, and unset the walk
// counts nothing. before_message: before the walk writes a line of its own to
// standard error.
struct WalkObserver {
  std::function<void(const WalkProgress&)> read;
  std::function<void()> before_message;
};

// The database layout is one file, "agent.log"; every other type has day directories.
bool SingleFileLayout(const SourceType& source_type);

// Lists agentPath, then scans "agent.log" in it ("db") or the regular files of
// each day directory, newest day first (sub-directories are not entered),
// numbering first lines if asked, telling observer as it reads. Throws
// FatalError on a listing or open failure. A read that fails after a file
// opened is written at once to standard error as a dated line ("read PATH:
// cause"), kept in read_errors, and the walk goes on.
Report WalkLogs(const Scanner& scanner, const std::string& agent_path, const SourceType& source_type,
                scan::LineNumbers numbers = scan::LineNumbers::kSkip, const WalkObserver& observer = {});

// The report's lines for its findings in language: a heading per day (none
// for "db"), a line per finding. verbose adds under each finding its tally, as
// a line that starts with two spaces (the same words in every language).
std::string FormatReport(const Report& report, std::string_view agent_path, const SourceType& source_type,
                         Language language, bool verbose = false);

// One finding's line in language: its identifier, solution and link, for a
// network problem with the remote address its line names.
std::string FindingLine(const Diagnosis& diagnosis, Language language);

// What -v adds for a network problem's addresses: "; 2 addresses: https://a…,
// https://b…" (each quoted if it would break the line), or "; more than 32
// addresses, the first 32: …"; empty when no line named one.
std::string AddressesText(const DistinctAddresses& addresses);

// Where a day's file lies under the log directory it was opened under.
std::string RelativePath(const FileDiagnosis& file, std::string_view agent_path);

}  // namespace qv::inspect
