#include "util/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "util/eintr.h"
#include "util/error.h"
#include "util/unique_fd.h"

namespace qv {
namespace {

// Writes all of text to fd; 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t wrote = RetryOnEintr([&] { return ::write(fd, text.data(), text.size()); });
    if (wrote < 0) return errno;
    text.remove_prefix(static_cast<size_t>(wrote));
  }
  return 0;
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view text) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Hidden, and not ending like the file: a collector that reads "*.prom" passes it over.
  std::string temp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd) throw WriteError(errno, path);
  int failed = WriteAll(fd.get(), text);
  // mkostemp makes it readable by its owner only; the collector runs as another user.
  if (failed == 0 && fchmod(fd.get(), 0644) != 0) failed = errno;
  if (failed == 0 && fsync(fd.get()) != 0) failed = errno;
  if (int closed = fd.Close(); failed == 0) failed = closed;
  if (failed == 0 && rename(name.data(), path.c_str()) != 0) failed = errno;
  if (failed != 0) {
    unlink(name.data());
    throw WriteError(failed, path);
  }
  // The rename itself on disk, where the directory can be opened to flush it.
  if (UniqueFd parent(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); parent) fsync(parent.get());
}

}  // namespace qv
