// What a scan of one stream finds for each literal of a set, and the one rule
// by which every way of scanning turns Vectorscan's matches into it, line numbers included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// Only what take keeps of them stays in memory; chosen outlives the scan.
// The literals from marks_from on mark lines instead of being counted (their
// counts stay empty): mark gets each line holding one of them once, however
// many it holds, in stream order, with its 1-based number where the scan
// numbers lines (0 where not), unless the line also holds a literal before
// marks_from. Every line is numbered then, at the cost of counting all line
// feeds, so only a numbered scan pays for it.
struct EveryLine {
  const std::vector<bool>& chosen;  // by literal index; missing ones are not chosen
  std::function<void(size_t literal, std::string_view line)> take;
  size_t marks_from = SIZE_MAX;
  std::function<void(std::string_view line, int64_t number)> mark = {};
};

// Where the scan of one stream stands. Vectorscan is handed the stream in
// windows, each the bytes of one call: a block is one window that ends the
// stream, a chunked stream one window a chunk. Kept by a ScanSpace and begun
// anew for each stream, so that, sized once, it allocates nothing more unless
// a literal is found.
class LineTally {
 public:
  // Sizes it for a set of `literals`, whose rests (one per literal, or none)
  // outlive it: what it holds from then on.
  void Size(size_t literals, std::span<const std::string> rests = {});

  // Begins a new stream: every count zero, numbers and every as asked (every,
  // if given, outlives the stream).
  void BeginStream(LineNumbers numbers, const EveryLine* every);

  // Makes window the bytes the next matches end in, at the stream's end or not;
  // hands over first the lines left open before it that it ends. Inline: it is
  // called for every chunk, and mostly nothing is pending.
  void EnterWindow(std::string_view window, bool ends_stream) {
    window_ = window;
    window_ends_stream_ = ends_stream;
    line_start_ = open_line_;
    searched_ = 0;
    line_ended_ = false;
    if (!pending_.empty() || !confirming_.empty() || marked_.pending) ResolvePending();
  }

  // Leaves the window: the stream goes on past it, with its last line open.
  void LeaveWindow();

  // Vectorscan's match handler, its context the LineTally of the scan: counts
  // a match of literal id ending at stream offset `to` within the window, once
  // its rest is seen to follow (or, in an empty window at the stream's end, on
  // the open line) once per line; keeps and numbers the first line as asked,
  // and hands over every line of a chosen literal once its end is known. An
  // exception must not cross Vectorscan's frames: it is kept, for
  // RethrowFailure once Vectorscan returns, and the scan stopped.
  static int OnMatch(unsigned id, unsigned long long from, unsigned long long to, unsigned flags, void* tally);

  // What was thrown while matching, if anything, thrown again.
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

  // Ends the stream once the last matches are in: hands over the line marked last.
  void EndStream() { FlushMarked(); }

  // One per literal: what the stream holds so far.
  std::span<LiteralCount> counts() { return counts_; }

 private:
  // A match of whose literal Vectorscan saw only the start, and how much of
  // the rest the windows since have shown.
  struct Confirming {
    size_t literal = 0;
    size_t seen = 0;
  };

  void ResolvePending();
  void CountLineFeedsTo(uint64_t to);
  int64_t NumberLine();
  std::string LineContent(uint64_t start, size_t end) const;
  void Deliver(size_t literal, std::string line, bool first);
  size_t Locate(uint64_t to);
  size_t LineEnd(size_t last);
  void Tally(unsigned id, unsigned long long to);
  void Mark(unsigned long long to);
  void FlushMarked();
  void Confirm(unsigned id, unsigned long long to);
  void ContinueConfirming();

  std::vector<LiteralCount> counts_;
  // Per literal, the bytes that follow the part Vectorscan matches (empty:
  // it matches all of it); kept by the literal set. A match counts once they follow.
  std::span<const std::string> rests_;
  std::vector<Confirming> confirming_;  // matches whose rest runs on past the window
  std::vector<uint64_t> last_lines_;  // per literal, where the line it was last counted on begins; UINT64_MAX for none
  const EveryLine* every_ = nullptr;
  bool numbering_ = false;
  // The window being matched and its offset in the stream.
  std::string_view window_;
  uint64_t base_ = 0;
  bool window_ends_stream_ = false;
  // The line still open at base_: where it begins, and its bytes before base_ (at most kMaxContent).
  uint64_t open_line_ = 0;
  std::string head_;
  // The line of the last match: where it begins, with no line feed past it in
  // the window before index `searched_`; once wanted, where it ends: the
  // window index of its line feed, or the window's size when it runs on.
  uint64_t line_start_ = 0;
  size_t searched_ = 0;
  bool line_ended_ = false;
  size_t line_end_ = 0;
  std::vector<size_t> pending_;  // literals whose line wanted runs on past the window
  // Line feeds are counted only while some literal's first line is unnumbered,
  // and only as far as a first line needs.
  size_t unnumbered_ = 0;      // literals not seen yet
  uint64_t counted_to_ = 0;    // stream offset the count has reached
  int64_t line_feeds_ = 0;     // line feeds before counted_to_
  int64_t feeds_at_base_ = 0;  // line feeds before base_, while numbers are still wanted
  std::exception_ptr failure_;  // thrown while matching, rethrown once Vectorscan returns
  // The line marked last, handed over once no match can fall on it any more:
  // when a later line is marked, when the window it ended in is left, or at
  // the stream's end. A line is marked at most once, lines in stream order.
  struct Marked {
    bool held = false;     // a line is held
    bool pending = false;  // it runs on past the window: its bytes come when it ends
    bool known = false;    // it holds a literal that does not mark
    uint64_t start = 0;    // where it begins in the stream
    int64_t number = 0;
    std::string line;
  };
  Marked marked_;
  bool marking_ = false;          // every_ asks for marked lines
  bool any_marked_ = false;       // a line was marked in this stream
  uint64_t last_marked_ = 0;      // where the line marked last begins
  uint64_t last_unmarking_ = UINT64_MAX;  // where the last line holding a literal before marks_from begins
};

}  // namespace qv::scan
