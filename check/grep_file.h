// The scan of one log file against the catalogue (grepFile): which recipes
// occur in it, with the first line that carried each, in bounded memory
// whatever the size. Opened and scanned by any thread, taken in the walk's order.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check/findings.h"
#include "check/scanner.h"
#include "scan/fd_scan.h"
#include "scan/literal_count.h"
#include "scan/literal_set.h"
#include "util/regular_file.h"
#include "util/unique_fd.h"

namespace qv::check {

// A file as a directory listing gave it: name under the directory open as
// dir_fd, which the run names dir_path, and the listing's d_type for it
// (DT_UNKNOWN where it did not say). dir_fd AT_FDCWD and dir_path empty: name
// is the path itself. listed: the listing named it, so that an entry gone by
// its open vanished under the walk, where one never listed was never there.
// short_read_ends: the directory's file system ends a read short only at a
// file's end or a page (ShortReadEnds), so a small file needs no stat.
struct LogFile {
  int dir_fd = AT_FDCWD;
  std::string_view dir_path;
  const char* name = "";
  unsigned char type = DT_UNKNOWN;
  bool listed = false;
  bool short_read_ends = false;
};

// The path the run names file by: dir_path, "/" and name.
std::string PathOf(const LogFile& file);

// A log file opened for grepFile, its first read taken. fd is empty when
// there is nothing to read, and scanned is then the whole result.
struct OpenedLog {
  UniqueFd fd;
  uint64_t size = 0;  // the file's size when opened, or all it held when it read whole at once
  FirstRead first;    // in the buffer of the space it was opened with
  FileScan scanned;   // the result when fd is empty
};

// Opens file, on any thread, and takes its first read into space's buffer
// (OpenAndRead): what it makes, an error included, is taken in the walk's
// order. Nothing to read when it is not a regular file (a directory, FIFO,
// socket or device is never read). A listed file gone by its open
// (OpenedFile::gone) is a vanished read failure; any other that cannot be
// examined or opened (a link to nowhere included) throws FatalError("open
// PATH: cause").
OpenedLog OpenLog(const LogFile& file, scan::ScanSpace& space);

// Scans what OpenLog made of file (which names it) with the space it was
// opened with, reused file
// after file by one thread, and closes it, whatever the outcome. With
// LineNumbers::kCount, wanted where details are shown, it also numbers each
// finding's line and gathers, for a network problem, the distinct addresses
// and the endpoints of every line holding it. No findings when it holds no
// identifier; a read that fails ends the scan with the findings so far and
// the failure. In the same pass, its error lines that hold no identifier
// (kinds/error_forms) are grouped into unknown, numbered as findings are and
// every place kept where the scanner asks. A file found clean allocates
// nothing. on_read, if set, hears the size of every chunk read.
FileScan grepFile(const Scanner& scanner, scan::ScanSpace& space, const LogFile& file, OpenedLog&& opened,
                  scan::LineNumbers numbers = scan::LineNumbers::kSkip, const scan::ReadHook& on_read = {});

}  // namespace qv::check
