// One byte stream scanned in chunks of any size for the literals of a set: per literal,
// the lines holding it, the first of them and, if asked, its number, as line-by-line matching gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Asks a scan for every line holding one of the chosen literals, not the first
// alone: take gets each such line (at most kMaxContent bytes, no line end, as a
// first line is kept) once per literal, each literal's lines in stream order.
// Only what take keeps of them stays in memory.
struct EveryLine {
  std::vector<bool> chosen;  // by literal index; missing ones are not chosen
  std::function<void(size_t literal, std::string_view line)> take;
};

class StreamScan {
 public:
  // space serves this scan alone until Finish; every, if given, outlives it.
  StreamScan(const LiteralSet& set, ScanSpace& space, LineNumbers numbers = LineNumbers::kSkip,
             const EveryLine* every = nullptr);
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

// Told the size of each chunk as it is read: what a progress display counts.
using ReadHook = std::function<void(size_t)>;

// Scans what fd holds from where it stands to its end, read into space's
// buffer; a read error ends the stream there, and the counts so far stand.
// on_read, if set, hears of every chunk before it is matched.
FdScan ScanFd(const LiteralSet& set, ScanSpace& space, int fd, LineNumbers numbers = LineNumbers::kSkip,
              const EveryLine* every = nullptr, const ReadHook& on_read = {});

}  // namespace qv::scan
