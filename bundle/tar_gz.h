// A .tar.gz made in memory: ustar members, regular files only, in the order
// added, compressed with zlib. Any unpacker opens it; nothing is read from disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::bundle {

// A member's name holds at most this many bytes (ustar's name field, kept
// without its prefix field so that every unpacker reads it the same way).
inline constexpr size_t kMaxMemberName = 99;

class TarGz {
 public:
  // mtime: every member's modification time (Unix time).
  explicit TarGz(int64_t mtime) : mtime_(mtime) {}

  // Adds a regular file of mode 0600 owned by root; name must be relative,
  // at most kMaxMemberName bytes, without "..": throws std::invalid_argument otherwise.
  void Add(std::string_view name, std::string_view data);

  // The bytes of the tar stream so far, before compression.
  size_t tar_size() const { return tar_.size(); }

  // The archive: the members, the end of the tar and gzip around it. Throws
  // std::bad_alloc, or std::runtime_error where zlib fails.
  std::string Finish() const;

 private:
  int64_t mtime_;
  std::string tar_;
};

}  // namespace qv::bundle
