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
  bool gone = false;  // error is ENOENT and EntryGone says so: no link to nowhere
};

// Opens name under the directory open as dir_fd (AT_FDCWD: name is a path),
// following links. listed_type is the listing's d_type for it; where that
// says a regular file, the open is the only look taken before it (DT_UNKNOWN
// and DT_LNK cost a stat first).
OpenedFile OpenRegularFile(int dir_fd, const char* name, unsigned char listed_type);

// Whether the directory open as dir_fd (AT_FDCWD: name is a path) holds no
// entry by name at all, asked after a look through it failed with ENOENT: a
// symbolic link to nowhere is an entry, a file renamed or removed since is none.
bool EntryGone(int dir_fd, const char* name);

}  // namespace qv
