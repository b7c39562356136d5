// The scan of one log file against the catalogue: which recipes occur in it,
// with the first line that carried each, in bounded memory whatever the size.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/address.h"
#include "check/named_endpoints.h"
#include "check/recipes.h"
#include "scan/literal_set.h"
#include "scan/fd_scan.h"
#include "scan/literal_count.h"
#include "util/unique_fd.h"

namespace qv::check {

// One finding: a recipe whose identifier occurs in the file. Of its first line
// only what a report prints is kept: the line itself may be 64 KiB, and a long
// walk holds a finding per problem and day.
struct Diagnosis {
  const Recipe* recipe = nullptr;  // in the scanner's catalogue
  std::string address;  // a network problem's remote address as its first line names it; empty if none
  int64_t count = 0;    // lines holding the identifier
  int64_t line_number = 0;  // the first line's 1-based number in the file when lines were numbered, else 0
  // A network problem's, from every line holding it, when details were asked
  // for; the walk moves them into the day's tally.
  DistinctAddresses addresses;
  NamedEndpoints endpoints;  // a network problem's, from every line holding it, when details were asked for
};

// The findings of one file: at most one per recipe, in catalogue order.
struct FileDiagnosis {
  std::vector<Diagnosis> diagInfo;
  std::string file;  // the path as opened
};

// A file whose reading failed after it was opened: its scan ended there. Or,
// vanished, a file or day directory its directory's listing named that was
// gone when the walk came to open it (a log rotated or removed under the
// walk): nothing of it was read.
struct ReadFailure {
  std::string path;   // as opened
  std::string cause;  // the system's description of the errno, in lower case; empty where vanished
  bool vanished = false;
};

// What grepFile made of one file.
struct FileScan {
  std::optional<FileDiagnosis> diagnosis;  // none when the file held no identifier
  std::optional<ReadFailure> read_error;   // a read that failed, findings before it standing, or a file vanished
};

// The catalogue compiled for matching, once per check run; recipes must
// outlive it and the findings it makes, which point into them. Its
// identifiers are the literal set's, in catalogue order.
struct Scanner {
  const RecipeList& recipes;
  scan::LiteralSet identifiers;
  std::vector<bool> network;  // per recipe: a network problem, whose every line's address is wanted
};

// Compiles recipes. An identifier no log line can hold, or one Vectorscan
// refuses, throws InternalError: the catalogue is a defect of the build.
Scanner MakeScanner(const RecipeList& recipes);

// What every line of one network problem in a file names, gathered where
// details are wanted.
struct LineDetails {
  DistinctAddresses addresses;
  NamedEndpoints endpoints;
};

// The findings of per-identifier counts (in catalogue order), file left
// empty; of each first line found only its address is taken. details, if
// given, per identifier too.
FileDiagnosis ToFileDiagnosis(const Scanner& scanner, std::span<scan::LiteralCount> counts,
                              std::vector<LineDetails> details = {});

// A file as a directory listing gave it: name under the directory open as
// dir_fd, which the run names dir_path, and the listing's d_type for it
// (DT_UNKNOWN where it did not say). dir_fd AT_FDCWD and dir_path empty: name
// is the path itself. listed: the listing named it, so that an entry gone by
// its open vanished under the walk, where one never listed was never there.
struct LogFile {
  int dir_fd = AT_FDCWD;
  std::string_view dir_path;
  const char* name = "";
  unsigned char type = DT_UNKNOWN;
  bool listed = false;
};

// The path the run names file by: dir_path, "/" and name.
std::string PathOf(const LogFile& file);

// Scans file with space (the walk's, reused file after file). With
// LineNumbers::kCount, wanted where details are shown, it also numbers each
// finding's line and gathers, for a network problem, the distinct addresses and
// the endpoints of every line holding it. No findings when it holds no identifier, or when it
// is not a regular file (a directory, FIFO, socket or device is never read).
// A listed file gone by its open (OpenedFile::gone) is a vanished read failure; any other that
// cannot be examined or opened (a link to nowhere included) throws
// FatalError("open PATH: cause"); a read that fails after that ends the scan
// with the findings so far and the failure. A file found clean allocates nothing. on_read, if set,
// hears 0 once the file is open, then the size of every chunk read.
FileScan grepFile(const Scanner& scanner, scan::ScanSpace& space, const LogFile& file,
                  scan::LineNumbers numbers = scan::LineNumbers::kSkip, const scan::ReadHook& on_read = {});

// grepFile in two halves, so that one thread may open files in their order and
// another scan them. OpenLog opens file as grepFile does, throwing where it
// throws; fd is empty when there is nothing to read, and scanned is then the
// whole result. ScanLog scans what it opened (file names it) as grepFile does,
// on_read hearing only of the chunks.
struct OpenedLog {
  UniqueFd fd;
  uint64_t size = 0;  // the file's size when opened
  FileScan scanned;   // the result when fd is empty
};
OpenedLog OpenLog(const LogFile& file);
FileScan ScanLog(const Scanner& scanner, scan::ScanSpace& space, const LogFile& file, const OpenedLog& opened,
                 scan::LineNumbers numbers = scan::LineNumbers::kSkip, const scan::ReadHook& on_read = {});

// The same for the file at a path (links followed).
FileScan grepFile(const Scanner& scanner, scan::ScanSpace& space, const std::string& file,
                  scan::LineNumbers numbers = scan::LineNumbers::kSkip, const scan::ReadHook& on_read = {});

}  // namespace qv::check
