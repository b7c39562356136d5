// The one owner of a file descriptor: move-only, closed when dropped. Where a
// failed close changes a result (a connection test), Close() reports it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qv {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives up ownership: the caller closes what this returns.
  int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any, and holds fd instead.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Closes now; 0, or the errno of a failed close. The descriptor is gone
  // either way (Linux frees it even when close fails).
  int Close() noexcept {
    if (fd_ < 0) return 0;
    int failed = ::close(release()) == 0 ? 0 : errno;
    return failed;
  }

 private:
  int fd_ = -1;
};

}  // namespace qv
