// The check action's second half: walks the log directory in the client's
// layout, scanning every file, and keeps each problem once per day.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.h"
#include "check/scanner.h"
#include "common/source_type.h"
#include "kinds/kinds.h"
#include "scan/stream_scan.h"

namespace qv::check {

// How often one problem showed on one day, over all the day's files. Where it
// was first seen is the finding the day keeps: its file and line number.
struct ProblemTally {
  int64_t lines = 0;  // lines holding it
  int64_t files = 0;  // files holding it
  DistinctAddresses addresses;  // a network problem's, in the order the walk met them (details only)
  NamedEndpoints endpoints;     // likewise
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
// out. read_errors: the files whose reading failed after they opened, their
// findings up to the failure in dailyDiagInfo, and the files and days that
// vanished before their open, in visiting order.
struct Report {
  std::vector<DailyDiagnosis> dailyDiagInfo;
  std::vector<ReadFailure> read_errors;
  // Dated layout only: the log directory held a regular file but no
  // sub-directory, so none of its files was read.
  bool no_day_directories = false;
  // Dated layout only: the day directories read, findings or not, and the
  // newest of them (the first read); 0 and empty for the database layout.
  int64_t days_present = 0;
  std::string newest_day;
  // Dated layout only: the name of every day directory read, in the order read.
  std::vector<std::string> days_read;
  // The error lines no recipe names, grouped into kinds, over every file read.
  kinds::Unknown unknown;
};

// How far a walk has come.
struct WalkProgress {
  std::string day;    // the day directory being read; empty in the single-file layout
  int64_t files = 0;  // regular files opened so far, the one being read included
  int64_t bytes = 0;  // bytes read so far
};

// Hears how a walk goes, always on the walk's thread. read: when a file is
// opened and after every chunk read on that thread, as each batch of files
// goes to the helpers, and every tenth of a second while it waits for one
// (whose files are counted a batch, and bytes a MiB, at a time), for a display while it runs; it must be cheap, and unset the walk counts nothing. read_failed: as soon as a file's reading fails or an entry
// is found vanished, so that it is told while the walk of a large tree goes
// on. linked_day: a symbolic link to a directory where the dated layout has
// its days, passed over (its path as the run names it), when the walk comes to it.
struct WalkObserver {
  std::function<void(const WalkProgress&)> read;
  std::function<void(const ReadFailure&)> read_failed;
  std::function<void(const std::string&)> linked_day;
};

// The database layout is one file, "agent.log"; every other type has day directories.
bool SingleFileLayout(const SourceType& source_type);

// Lists agent_path, then scans "agent.log" in it ("db") or the regular files of
// each day directory, newest day first (sub-directories and links to
// directories are not entered), numbering first lines if asked, telling
// observer as it reads. Throws FatalError on a listing or open failure. A read
// that fails after a file opened, and a file or day directory the listing
// named that is gone by its open (a day: no directory there any more), is
// told to observer.read_failed, kept in read_errors, and the walk goes on.
// The unknown error lines of every file are merged in the order of the files,
// whichever thread scanned them, into unknown: each place names its file by
// RelativePath and each kind its days by name (none in the database layout).
Report WalkLogs(const Scanner& scanner, const std::string& agent_path, const SourceType& source_type,
                scan::LineNumbers numbers = scan::LineNumbers::kSkip, const WalkObserver& observer = {});

// Where a day's file lies under the log directory it was opened under: the
// position -v gives a finding, and the file a kind's place names.
std::string RelativePath(const FileDiagnosis& file, std::string_view agent_path);
std::string RelativePath(std::string_view path, std::string_view agent_path);

}  // namespace qv::check
