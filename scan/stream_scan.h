// One byte stream scanned in chunks of any size for the literals of a set: per literal,
// the lines holding it, the first of them and, if asked, its number, as line-by-line matching gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/literal_set.h"

namespace qv::scan {

// The most of a matching line kept as its first line.
inline constexpr size_t kMaxContent = 65536;

// Whether a scan numbers the first line of each literal: counting line feeds
// is a pass more over the bytes, so it is done only when asked.
enum class LineNumbers { kSkip, kCount };

// One literal in one stream. A line is what a line feed ends; one carriage
// return before it is not part of it; a last line without one still counts.
struct LiteralCount {
  int64_t lines = 0;       // lines holding the literal
  std::string first_line;  // the first of them, at most kMaxContent bytes
  int64_t first_line_number = 0;  // its 1-based number with LineNumbers::kCount, else 0

  bool operator==(const LiteralCount&) const = default;
};

class StreamScan {
 public:
  // space serves this scan alone until Finish.
  StreamScan(const LiteralSet& set, ScanSpace& space, LineNumbers numbers = LineNumbers::kSkip);
  StreamScan(StreamScan&&) noexcept;
  StreamScan& operator=(StreamScan&&) noexcept;
  ~StreamScan();

  // Matches the next bytes of the stream. A failed Vectorscan call throws
  // InternalError; running out of memory, std::bad_alloc.
  void Feed(std::string_view chunk);

  // Ends the stream: one count per literal of the set, in its order.
  std::vector<LiteralCount> Finish();

  struct State;  // defined where the scan is, out of callers' reach

 private:
  std::unique_ptr<State> state_;
};

// What a scan of a descriptor found, up to where its reading stopped.
struct FdScan {
  std::vector<LiteralCount> counts;  // one per literal of the set, in its order
  int read_error = 0;                // errno of the read that ended it early; 0 at the end
};

// Scans what fd holds from where it stands to its end, read into space's
// buffer; a read error ends the stream there, and the counts so far stand.
FdScan ScanFd(const LiteralSet& set, ScanSpace& space, int fd, LineNumbers numbers = LineNumbers::kSkip);

}  // namespace qv::scan
