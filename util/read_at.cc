/*
 * Reads files and link targets through descriptors into strings; ReadAt opens a file by name and
 * leaves the reading to ReadUpTo.
 */
#include "util/read_at.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/eintr.h"
#include "util/unique_fd.h"

namespace qv {

std::optional<std::string> ReadUpTo(int fd, size_t limit) {
  std::string text;
  char buffer[16384];
  while (text.size() < limit) {
    // Asking only for what is left keeps text within limit: with 20000, a full first read leaves
    // 3616.
    ssize_t n = RetryOnEintr([&] { return read(fd, buffer, std::min(sizeof buffer, limit - text.size())); });
    if (n < 0) return std::nullopt;
    // A short read does not end the loop, only a read of zero bytes.
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

std::optional<std::string> ReadAt(int dir, const char* name, size_t limit) {
  UniqueFd fd(RetryOnEintr([&] { return openat(dir, name, O_RDONLY | O_CLOEXEC); }));
  if (!fd) return std::nullopt;
  return ReadUpTo(fd.get(), limit);
}

std::optional<std::string> ReadLinkAt(int dir, const char* name) {
  std::string target(4096, '\0');
  for (;;) {
    ssize_t n = readlinkat(dir, name, target.data(), target.size());
    if (n < 0) return std::nullopt;
    // readlinkat truncates silently, so a completely filled buffer may be cut and is retried at
    // double size.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    if (target.size() >= (size_t{1} << 20)) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace qv
