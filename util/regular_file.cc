#include "util/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace qv {
namespace {

// Non-blocking, as an entry may have become a FIFO since it was looked at.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// fd kept if it is a regular file.
OpenedFile Checked(UniqueFd fd) {
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return {{}, 0, errno};
  if (!S_ISREG(info.st_mode)) return {};
  return {std::move(fd), static_cast<uint64_t>(info.st_size), 0};
}

// Why the open or stat failed, from errno.
OpenedFile Failed() { return {{}, 0, errno}; }

// One try of OpenRegularFile.
OpenedFile OpenOnce(int dir_fd, const char* name, unsigned char listed_type) {
  switch (listed_type) {
    case DT_DIR:
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return {};
    case DT_REG: {
      // Not through a link: an entry that became one is looked at below, as links are.
      UniqueFd fd(openat(dir_fd, name, kOpenFlags | O_NOFOLLOW));
      if (fd) return Checked(std::move(fd));
      break;  // changed or gone since the listing, or not to be opened: the stat tells
    }
    default:
      break;
  }
  // A FIFO would take a writer's bytes and a device might never end: neither is opened.
  struct stat info {};
  if (fstatat(dir_fd, name, &info, 0) != 0) return Failed();
  if (!S_ISREG(info.st_mode)) return {};
  UniqueFd fd(openat(dir_fd, name, kOpenFlags));
  if (!fd) return Failed();
  return Checked(std::move(fd));
}

}  // namespace

OpenedFile OpenRegularFile(int dir_fd, const char* name, unsigned char listed_type) {
  // A log rotated by renames (f.log to f.log.1 and back) is missing for a
  // moment: an open may miss it and the look after find it back. Only what
  // stands there at the last look tells a link to nowhere from such a file.
  for (int tries = 1;; ++tries) {
    OpenedFile opened = OpenOnce(dir_fd, name, listed_type);
    if (opened.error != ENOENT) return opened;
    EntryNow now = LookAgain(dir_fd, name);
    if (now == EntryNow::kGone) {
      opened.gone = true;
      return opened;
    }
    if (tries < kOpenTries) continue;
    // Missed at every open, found at every look between: renamed away and back
    // faster than it can be opened, so gone for this walk, unless it is a link.
    opened.gone = now != EntryNow::kLink;
    return opened;
  }
}

EntryNow LookAgain(int dir_fd, const char* name) {
  struct stat info {};
  if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EntryNow::kGone : EntryNow::kOther;
  }
  if (S_ISLNK(info.st_mode)) return EntryNow::kLink;
  return S_ISDIR(info.st_mode) ? EntryNow::kDirectory : EntryNow::kOther;
}

}  // namespace qv
