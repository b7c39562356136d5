/*
 * Loops over write until the text is used up; a full non-blocking descriptor is waited on without
 * a time limit, and any other error may leave part of the text written.
 */
#include "util/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "util/eintr.h"

namespace qv {

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = RetryOnEintr([&] { return write(fd, text.data(), text.size()); });
    if (n < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      RetryOnEintr([&] { return poll(&writable, 1, -1); });
      continue;
    }
    if (n < 0) return errno;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace qv
