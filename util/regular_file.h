// Opens a directory entry for reading only if it is a regular file: it never
// blocks, never opens a FIFO, socket or device the listing names, and checks
// what it opened, at once or where a first read leaves doubt, so nothing else
// is read on, whatever changed since the listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// The first read of a regular file into a caller's buffer.
struct FirstRead {
  size_t got = 0;      // bytes read into the buffer
  bool whole = false;  // they are all the file holds: no read more is needed
  int error = 0;       // errno of the read, which then read nothing
};

// Reads the first buffer.size() bytes of fd, a regular file of size bytes
// when opened (UINT64_MAX: not known), from where it stands. Whole when the
// file ends there: it read nothing, or all it held when opened.
FirstRead ReadFirst(int fd, std::span<char> buffer, uint64_t size);

// Whether the file system of the directory open as dir_fd ends a read of a
// regular file short only at the file's end or at a page boundary (an I/O
// error midway): those that read through the page cache. Not a network or
// FUSE file system, whose server may answer short anywhere.
bool ShortReadEnds(int dir_fd);

// An entry opened, and its first bytes read where it is a regular file.
struct OpenedAndRead {
  OpenedFile file;  // as OpenRegularFile makes it; its size is what it held when read
  FirstRead first;  // nothing when file has no descriptor
};

// Opens name as OpenRegularFile does and takes its first read into buffer;
// unless that is the whole file, the descriptor stands just past it. Where short_read_ends (ShortReadEnds of
// dir_fd) and the listing says a regular file, the stat waits for the read:
// a read that ends short off a page boundary is the whole file, and what else
// the entry may have become since the listing gives nothing there either (the
// read is a pread, which a FIFO or socket refuses untouched). Only a read
// that leaves doubt is followed by the stat, so that a small file costs an
// open, a read and a close.
OpenedAndRead OpenAndRead(int dir_fd, const char* name, unsigned char listed_type, std::span<char> buffer,
                          bool short_read_ends);

}  // namespace qv
