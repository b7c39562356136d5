#include "util/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/eintr.h"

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

// An entry opened, and whether what was opened is known to be a regular file
// of file.size bytes.
struct Opening {
  OpenedFile file;
  bool checked = true;
};

// One try of OpenRegularFile; unchecked, an entry listed as a regular file
// is opened without the stat after.
Opening OpenOnce(int dir_fd, const char* name, unsigned char listed_type, bool unchecked) {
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
      if (fd && unchecked) return {{std::move(fd), 0, 0}, false};
      if (fd) return {Checked(std::move(fd)), true};
      break;  // changed or gone since the listing, or not to be opened: the stat tells
    }
    default:
      break;
  }
  // A FIFO would take a writer's bytes and a device might never end: neither is opened.
  struct stat info {};
  if (fstatat(dir_fd, name, &info, 0) != 0) return {Failed(), true};
  if (!S_ISREG(info.st_mode)) return {};
  UniqueFd fd(openat(dir_fd, name, kOpenFlags));
  if (!fd) return {Failed(), true};
  return {Checked(std::move(fd)), true};
}

// OpenRegularFile, the stat after a regular file's open left out where unchecked.
Opening Open(int dir_fd, const char* name, unsigned char listed_type, bool unchecked) {
  // A log rotated by renames (f.log to f.log.1 and back) is missing for a
  // moment: an open may miss it and the look after find it back. Only what
  // stands there at the last look tells a link to nowhere from such a file.
  for (int tries = 1;; ++tries) {
    Opening opened = OpenOnce(dir_fd, name, listed_type, unchecked);
    if (opened.file.error != ENOENT) return opened;
    EntryNow now = LookAgain(dir_fd, name);
    if (now == EntryNow::kGone) {
      opened.file.gone = true;
      return opened;
    }
    if (tries < kOpenTries) continue;
    // Missed at every open, found at every look between: renamed away and back
    // faster than it can be opened, so gone for this walk, unless it is a link.
    opened.file.gone = now != EntryNow::kLink;
    return opened;
  }
}

// Where an I/O error stops a read of the page cache midway: the smallest
// page of any processor Linux runs on divides every folio.
constexpr size_t kPageSize = 4096;

// The first read of an entry opened unchecked: a pread, which a FIFO or a
// socket refuses without giving up a byte its reader waits for.
OpenedAndRead ReadUnchecked(UniqueFd fd, std::span<char> buffer) {
  ssize_t got = RetryOnEintr([&] { return pread(fd.get(), buffer.data(), buffer.size(), 0); });
  int error = got < 0 ? errno : 0;
  size_t read = got < 0 ? 0 : static_cast<size_t>(got);
  if (got >= 0 && read < buffer.size() && (read == 0 || read % kPageSize != 0)) {
    return {{std::move(fd), read, 0}, {read, true, 0}};
  }
  // A full buffer, a page boundary or a failure: only the file's kind and size tell.
  OpenedFile opened = Checked(std::move(fd));
  if (!opened.fd) return {std::move(opened), {}};
  if (error != 0) return {std::move(opened), {0, false, error}};
  bool whole = opened.size == read;
  if (!whole) {
    if (lseek(opened.fd.get(), static_cast<off_t>(read), SEEK_SET) < 0) return {std::move(opened), {0, false, errno}};
    if (opened.size > buffer.size()) posix_fadvise(opened.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return {std::move(opened), {read, whole, 0}};
}

}  // namespace

OpenedFile OpenRegularFile(int dir_fd, const char* name, unsigned char listed_type) {
  return std::move(Open(dir_fd, name, listed_type, false).file);
}

FirstRead ReadFirst(int fd, std::span<char> buffer, uint64_t size) {
  bool fits = size <= buffer.size();
  // Read-ahead for a file read in many chunks; one read needs no hint.
  if (!fits && size != UINT64_MAX) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  ssize_t got = RetryOnEintr([&] { return read(fd, buffer.data(), buffer.size()); });
  if (got < 0) return {0, false, errno};
  // All it held when opened, and no more since: the end, without a read to find it.
  bool whole = got == 0 || (fits && static_cast<uint64_t>(got) == size);
  return {static_cast<size_t>(got), whole, 0};
}

bool ShortReadEnds(int dir_fd) {
  struct statfs fs {};
  if (fstatfs(dir_fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:  // a container's root: reads pass to the file below
      return true;
    default:
      return false;
  }
}

OpenedAndRead OpenAndRead(int dir_fd, const char* name, unsigned char listed_type, std::span<char> buffer,
                          bool short_read_ends) {
  Opening opened = Open(dir_fd, name, listed_type, short_read_ends && listed_type == DT_REG);
  if (!opened.file.fd) return {std::move(opened.file), {}};
  if (!opened.checked) return ReadUnchecked(std::move(opened.file.fd), buffer);
  FirstRead first = ReadFirst(opened.file.fd.get(), buffer, opened.file.size);
  return {std::move(opened.file), first};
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
