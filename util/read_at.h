// Bounded reads of what a directory descriptor holds: a file's first bytes and
// a link's target, so that every read of one /proc/PID stays with one process.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qv {

// Up to limit bytes of fd from where it stands, to its end or the limit;
// none, with errno set, on a failed read.
std::optional<std::string> ReadUpTo(int fd, size_t limit);

// Up to limit bytes of the file name in dir (AT_FDCWD: name is a path); none,
// with errno set, where it cannot be opened or read.
std::optional<std::string> ReadAt(int dir, const char* name, size_t limit);

// The target of the link name in dir; none, with errno set, where it cannot
// be read, or (ENAMETOOLONG) where it is longer than 1 MiB.
std::optional<std::string> ReadLinkAt(int dir, const char* name);

}  // namespace qv
