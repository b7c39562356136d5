// Byte literals compiled once into Vectorscan databases, one for streams and
// one for whole blocks. A set is read-only once built; each scan brings its
// own ScanSpace, owned by the caller.
#pragma once

#include <hs/hs.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/literal_count.h"
#include "util/c_handle.h"
#include "util/error.h"

namespace qv::scan {

// Bytes read from a file at a time; measured fastest here (see bench/check.sh):
// once the matcher got quick, 64 KiB reads spent a tenth of the run's CPU on
// the calls themselves, and 128 KiB ran 5 % faster, as fast as 256 KiB.
// A file that fits in one read is scanned as one block.
inline constexpr size_t kChunkSize = 128 * 1024;

// Whether literal can lie within one line of raw bytes: it is not empty, holds
// no line feed and does not end in a carriage return.
bool IsScannableLiteral(std::string_view literal);

// How much of literal Vectorscan is given to match; the tally confirms the
// rest. Vectorscan looks first for the last three bytes of what it is given
// and confirms the rest itself, which costs a confirmation wherever those
// bytes stand: "server." ends in "er.", which most lines of a client log hold
// ("uploader.go"). So it is given the longest start of literal, at least
// kShortestMatched bytes, whose last three bytes are rarest in log text as a
// table of byte frequencies has them; all of it where that ends best.
inline constexpr size_t kShortestMatched = 8;
size_t MatchedLength(std::string_view literal);

// A Vectorscan call that did not succeed, as the internal error that ends the
// run: findings would otherwise be lost silently.
InternalError VectorscanError(std::string_view call, hs_error_t status);

class LiteralSet {
 public:
  // Compiles literals (each must be scannable; its index is its id). Throws
  // InternalError naming `what` when Vectorscan refuses them.
  LiteralSet(std::string_view what, const std::vector<std::string_view>& literals);

  size_t size() const { return size_; }

  // Per literal, in its order: what follows the part Vectorscan matches.
  std::span<const std::string> rests() const { return rests_; }

  // The database for streams and the one for whole blocks; null for no literals.
  const hs_database_t* stream_database() const { return stream_database_.get(); }
  const hs_database_t* block_database() const { return block_database_.get(); }

 private:
  size_t size_ = 0;
  std::vector<std::string> rests_;
  CHandle<hs_database_t, hs_free_database> stream_database_;
  CHandle<hs_database_t, hs_free_database> block_database_;
};

// What one scan at a time needs for itself, made once per walk and reused for
// every file: Vectorscan's scratch, the read buffer and the tally the scan
// writes into, so that the scan of a file in which nothing is found allocates
// nothing in it.
class ScanSpace {
 public:
  explicit ScanSpace(const LiteralSet& set);

  // The read buffer, kChunkSize bytes.
  std::span<char> buffer() { return {buffer_.get(), kChunkSize}; }

  // Vectorscan's scratch, good for both databases of the set; null for no literals.
  hs_scratch_t* scratch() const { return scratch_.get(); }

  // Where the scan made in this space stands, one count per literal of the
  // set in its order: what the last scan found, until the next one begins.
  LineTally& tally() { return tally_; }
  std::span<LiteralCount> counts() { return tally_.counts(); }

 private:
  CHandle<hs_scratch_t, hs_free_scratch> scratch_;  // null for no literals
  std::unique_ptr<char[]> buffer_;
  LineTally tally_;
};

}  // namespace qv::scan
