#include "util/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/error.h"
#include "util/signals.h"
#include "util/unique_fd.h"
#include "util/write_all.h"

namespace qv {
namespace {

constexpr char kNotRegular[] = "not a regular file";

// The kernel's own bound on the links of one lookup (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

// Where the text goes once what stands at the path is known: a device open
// for writing, or else the entry name of dir, missing or a regular file.
struct Target {
  UniqueFd device;
  UniqueFd dir;
  std::string name;
};

// path's directory (which a lookup follows links through, as every open
// does) and its last component.
std::pair<std::string, std::string> Split(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// protected_symlinks as the kernel decides it (may_follow_link), whatever the
// host's setting: where another user may plant links, only a link of this
// user's or of the directory's owner is followed.
bool MayFollow(const struct stat& link, const struct stat& dir) {
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

// The device seen, open for writing. Without waiting: should a FIFO have
// taken its place since, the open fails or returns at once, and the check
// after it refuses what it opened.
UniqueFd OpenDevice(int dir, const std::string& name, int follow, const struct stat& seen, const std::string& path) {
  UniqueFd fd(openat(dir, name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | follow));
  if (!fd) throw WriteError(errno, path);
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0) throw WriteError(errno, path);
  if (!S_ISCHR(opened.st_mode) || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ||
      opened.st_rdev != seen.st_rdev) {
    throw WriteError(path, kNotRegular);
  }
  // A terminal that cannot take the text at once is waited for, as standard output is.
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw WriteError(errno, path);
  return fd;
}

// The text of the link open (O_PATH) as link: what was checked is what is read.
std::string LinkText(int link, const std::string& path) {
  char text[PATH_MAX];
  ssize_t length = readlinkat(link, "", text, sizeof text);
  if (length < 0) throw WriteError(errno, path);
  if (static_cast<size_t>(length) == sizeof text) throw WriteError(ENAMETOOLONG, path);
  return std::string(text, static_cast<size_t>(length));
}

// Follows path's links as the rules of WriteOutputFile say, each looked at
// through a descriptor of its own directory, never opened but as it was seen.
Target Resolve(const std::string& path) {
  std::string current = path;
  UniqueFd from;  // the directory of the link just followed: where a relative text starts
  for (int links = 0; links <= kMaxLinks; ++links) {
    auto [dir_path, name] = Split(current);
    if (name.empty() || name == "." || name == "..") throw WriteError(path, kNotRegular);
    UniqueFd dir(openat(from ? from.get() : AT_FDCWD, dir_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) throw WriteError(errno, path);
    UniqueFd node(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!node && errno == ENOENT) return {{}, std::move(dir), name};
    if (!node) throw WriteError(errno, path);
    struct stat seen {};
    if (fstat(node.get(), &seen) != 0) throw WriteError(errno, path);
    if (S_ISREG(seen.st_mode)) return {{}, std::move(dir), name};
    if (S_ISCHR(seen.st_mode)) return {OpenDevice(dir.get(), name, O_NOFOLLOW, seen, path), {}, ""};
    if (!S_ISLNK(seen.st_mode)) throw WriteError(path, kNotRegular);
    struct stat dir_seen {};
    if (fstat(dir.get(), &dir_seen) != 0) throw WriteError(errno, path);
    if (!MayFollow(seen, dir_seen)) throw WriteError(path, kNotRegular);
    std::string text = LinkText(node.get(), path);
    struct statfs fs {};
    if (fstatfs(dir.get(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
      // /proc/self/fd/1 reads "pipe:[…]" or "/x (deleted)": its text is no
      // path, and where it leads only the kernel's own jump tells.
      UniqueFd landed_fd(openat(dir.get(), name.c_str(), O_PATH | O_CLOEXEC));
      if (!landed_fd) throw WriteError(errno, path);
      struct stat landed {};
      if (fstat(landed_fd.get(), &landed) != 0) throw WriteError(errno, path);
      if (S_ISCHR(landed.st_mode)) return {OpenDevice(dir.get(), name, 0, landed, path), {}, ""};
      struct stat named {};
      if (!S_ISREG(landed.st_mode) || !text.starts_with('/') || stat(text.c_str(), &named) != 0 ||
          named.st_dev != landed.st_dev || named.st_ino != landed.st_ino) {
        throw WriteError(path, kNotRegular);
      }
    }
    current = std::move(text);
    from = std::move(dir);
  }
  throw WriteError(ELOOP, path);
}

// Hidden, and not ending like the file: a collector that reads "*.prom" passes it over.
std::string TemporaryName(const std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Early in boot: unpredictable enough where O_EXCL settles any clash.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) * 2654435761u ^ static_cast<unsigned long>(getpid());
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mixed);
      mixed = mixed * 6364136223846793005u + 1442695040888963407u;
    }
  }
  std::string temp = "." + name + ".";
  for (unsigned char byte : random) temp += kLetters[byte % (sizeof kLetters - 1)];
  return temp;
}

// Whether name in dir is still nothing or a regular file, just before the rename.
int StillReplaceable(int dir, const std::string& name) {
  struct stat now {};
  if (fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  return S_ISREG(now.st_mode) ? 0 : -1;
}

void Replace(const Target& target, std::string_view text, const std::string& path, unsigned mode) {
  const int dir = target.dir.get();
  std::string temp;
  UniqueFd fd;
  {
    // Created and named to the termination handler as one step.
    TerminationDeferred deferred;
    for (int tries = 0; !fd && tries < 100; ++tries) {
      temp = TemporaryName(target.name);
      fd.reset(openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd && errno != EEXIST) break;
    }
    if (!fd) throw WriteError(errno, path);
    RemoveOnTermination(dir, temp.c_str());
  }
  int failed = WriteAll(fd.get(), text);
  // Created readable by its owner only; a collector runs as another user.
  if (failed == 0 && fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) failed = errno;
  if (failed == 0 && fsync(fd.get()) != 0) failed = errno;
  if (int closed = fd.Close(); failed == 0) failed = closed;
  {
    TerminationDeferred deferred;
    // What another user could have put there since the look (a FIFO, a link) is left as it is.
    if (failed == 0) failed = StillReplaceable(dir, target.name);
    if (failed == 0 && renameat(dir, temp.c_str(), dir, target.name.c_str()) != 0) failed = errno;
    if (failed != 0) unlinkat(dir, temp.c_str(), 0);
    ForgetTemporaryFile();
  }
  if (failed < 0) throw WriteError(path, kNotRegular);
  if (failed != 0) throw WriteError(failed, path);
  // The rename itself on disk, where the directory can be opened to flush it.
  if (UniqueFd flush(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); flush) fsync(flush.get());
}

}  // namespace

void WriteOutputFile(const std::string& path, std::string_view text, unsigned mode) {
  Target target = Resolve(path);
  if (!target.device) {
    Replace(target, text, path, mode);
    return;
  }
  int failed = WriteAll(target.device.get(), text);
  if (int closed = target.device.Close(); failed == 0) failed = closed;
  if (failed != 0) throw WriteError(failed, path);
}

}  // namespace qv
