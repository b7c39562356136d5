// Byte literals compiled once into a streaming Vectorscan database. A set is
// read-only once built; each scan brings its own ScanSpace, owned by the caller.
#pragma once

#include <hs/hs.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "util/c_handle.h"
#include "util/error.h"

namespace qv::scan {

// Bytes read from a file at a time; measured fastest here (see bench/check.sh).
inline constexpr size_t kChunkSize = 64 * 1024;

// Whether literal can lie within one line of raw bytes: it is not empty, holds
// no line feed and does not end in a carriage return.
bool IsScannableLiteral(std::string_view literal);

// A Vectorscan call that did not succeed, as the internal error that ends the
// run: findings would otherwise be lost silently.
InternalError VectorscanError(std::string_view call, hs_error_t status);

class LiteralSet {
 public:
  // Compiles literals (each must be scannable; its index is its id). Throws
  // InternalError naming `what` when Vectorscan refuses them.
  LiteralSet(std::string_view what, const std::vector<std::string_view>& literals);

  size_t size() const { return size_; }

 private:
  friend class ScanSpace;
  friend class StreamScan;
  size_t size_ = 0;
  CHandle<hs_database_t, hs_free_database> database_;  // null for no literals
};

// What one scan at a time needs for itself: Vectorscan's scratch for a set
// and the read buffer. Made once per walk and reused for every file.
class ScanSpace {
 public:
  explicit ScanSpace(const LiteralSet& set);

  std::span<char> buffer() { return {buffer_.get(), kChunkSize}; }

 private:
  friend class StreamScan;
  CHandle<hs_scratch_t, hs_free_scratch> scratch_;  // null for no literals
  std::unique_ptr<char[]> buffer_;
};

}  // namespace qv::scan
