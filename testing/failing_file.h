// A file whose reading fails after it opened, as on a failing disk, without a
// device: a FUSE file system served by a thread of this process, one file in it.
#pragma once

#include <string>
#include <thread>

#include "util/unique_fd.h"

namespace qv::testing {

// Mounted while it lives. Its one file reads as content and then, at any
// offset past it, fails with EIO; it stats as a regular file larger than
// content. Any process may open it; none must be reading it when this is dropped.
class FailingFile {
 public:
  explicit FailingFile(std::string content);
  ~FailingFile();
  FailingFile(const FailingFile&) = delete;
  FailingFile& operator=(const FailingFile&) = delete;

  // Empty when mounted; else why no FUSE file system can be mounted here
  // (no /dev/fuse, or no right to mount): the test skips with it.
  const std::string& Unavailable() const { return unavailable_; }

  // The file's absolute path.
  std::string Path() const { return mount_point_ + "/file"; }

 private:
  void Serve();

  std::string content_;
  std::string mount_point_;
  std::string unavailable_;
  UniqueFd device_;  // /dev/fuse, the kernel's side of the mount
  UniqueFd stop_;    // an eventfd that ends Serve
  std::thread server_;
};

}  // namespace qv::testing
