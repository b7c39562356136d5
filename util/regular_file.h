// Opens a directory entry for reading only if it is a regular file: it never
// blocks, never opens a FIFO, socket or device the listing names, and checks
// what it opened, so nothing else is ever read, whatever changed since the listing.
#pragma once

#include <cstdint>

#include "util/unique_fd.h"

namespace qv {

// An entry opened, or why not: fd empty and error 0 when it is no regular file.
struct OpenedFile {
  UniqueFd fd;
  uint64_t size = 0;  // the file's size when opened
  int error = 0;      // errno of the stat or open that failed
  // error is ENOENT and the name is gone, or never held a file at an open of
  // all kOpenTries (renamed away and back each time): no link to nowhere.
  bool gone = false;
};

// Opens of a name that failed with ENOENT while a look just after found it
// there again: a log rotated by renames is back at once. Past these, what the
// name is now decides.
inline constexpr int kOpenTries = 4;

// Opens name under the directory open as dir_fd (AT_FDCWD: name is a path),
// following links. listed_type is the listing's d_type for it; where that
// says a regular file, the open is the only look taken before it (DT_UNKNOWN
// and DT_LNK cost a stat first). An ENOENT is asked again, up to kOpenTries
// opens: where the name is still there it is opened anew, and only a name
// that is a symbolic link at the last look is a link to nowhere.
OpenedFile OpenRegularFile(int dir_fd, const char* name, unsigned char listed_type);

// What the directory open as dir_fd (AT_FDCWD: name is a path) holds by name
// now, links not followed, asked after an open through it failed (ENOENT,
// or ENOTDIR for a directory): a symbolic link to nowhere is an entry, a file
// renamed or removed since is none. Where even this look fails but for
// ENOENT, kOther: something is there.
enum class EntryNow { kGone, kLink, kDirectory, kOther };
EntryNow LookAgain(int dir_fd, const char* name);

}  // namespace qv
