#include "scan/literal_count.h"

#include <algorithm>
#include <cstring>

namespace qv::scan {
namespace {

// Whether every line of literal is wanted: every is given and chose it.
bool WantsEveryLine(const EveryLine* every, size_t literal) {
  return every != nullptr && literal < every->chosen.size() && every->chosen[literal];
}

// 64 bytes compared at once, in whatever registers the target has: GCC's
// vector extension, which splits it where the registers are narrower.
using ByteLanes = uint8_t __attribute__((vector_size(64)));

// Counted in byte-wide lanes that cannot overflow (at most 255 rounds), four
// apart so the compares do not wait on each other: std::count widens every
// lane to 64 bits and runs at a third of the scan's speed. Built for AVX-512
// and AVX2 besides, picked at load time where the processor has them, where a
// numbered scan otherwise spends a sixth of its instructions here (AVX-512
// halves AVX2's share again, once the scan itself got faster than the count
// was). Never inlined (a clone is called through its resolver): inlined, GCC
// keeps the lanes in memory.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#else
[[gnu::noinline]]
#endif
int64_t CountLineFeedsIn(std::string_view bytes) {
  constexpr size_t kRound = 4 * sizeof(ByteLanes);
  const char* at = bytes.data();
  size_t left = bytes.size();
  int64_t total = 0;
  const ByteLanes line_feed = ByteLanes{} + '\n';
  while (left >= kRound) {
    size_t rounds = std::min<size_t>(left / kRound, 255);
    ByteLanes lanes[4] = {};
    for (size_t r = 0; r < rounds; ++r, at += kRound) {
      for (size_t k = 0; k < 4; ++k) {
        ByteLanes chunk;
        std::memcpy(&chunk, at + k * sizeof(ByteLanes), sizeof chunk);
        lanes[k] -= reinterpret_cast<ByteLanes>(chunk == line_feed);  // a match is all ones: -1
      }
    }
    for (const ByteLanes& lane : lanes) {
      for (size_t k = 0; k < sizeof(ByteLanes); ++k) total += lane[k];
    }
    left -= rounds * kRound;
  }
  for (; left > 0; --left, ++at) total += *at == '\n';
  return total;
}

// Appends to raw what more it may keep of a line.
void AppendCapped(std::string& raw, std::string_view more) {
  raw.append(more.substr(0, kMaxContent - std::min(kMaxContent, raw.size())));
}

// Whether a and b begin with the same n bytes; an empty window has no data to compare.
bool SameStart(std::string_view a, std::string_view b, size_t n) {
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

}  // namespace

// Brings the count of line feeds to stream offset `to`, in the window or at
// its start. A match out of order, before where the count stands, has the
// window counted again from its start.
void LineTally::CountLineFeedsTo(uint64_t to) {
  if (to < counted_to_) {
    counted_to_ = base_;
    line_feeds_ = feeds_at_base_;
  }
  line_feeds_ += CountLineFeedsIn(window_.substr(counted_to_ - base_, to - counted_to_));
  counted_to_ = to;
}

// The 1-based number of the line at line_start_. A line that began before
// the window has no line feed between it and the window.
int64_t LineTally::NumberLine() {
  CountLineFeedsTo(std::max(line_start_, base_));
  return line_feeds_ + 1;
}

// The line that begins at stream offset start and ends at window index end, as
// a first line is kept: at most kMaxContent bytes, the bytes before the window
// from the head. A carriage return before the line feed is dropped; one past
// the kept bytes is cut off with the rest.
std::string LineTally::LineContent(uint64_t start, size_t end) const {
  std::string raw;
  size_t begin = 0;
  if (start < base_) {
    raw = head_;
  } else {
    begin = static_cast<size_t>(start - base_);
  }
  AppendCapped(raw, window_.substr(begin, end - begin));
  if (raw.size() == base_ + end - start && !raw.empty() && raw.back() == '\r') raw.pop_back();
  return raw;
}

// Hands a line holding literal r to where it is wanted: each line of a chosen
// literal goes to EveryLine::take, the first is kept.
void LineTally::Deliver(size_t r, std::string line, bool first) {
  if (WantsEveryLine(every_, r)) every_->take(r, line);
  if (first) counts_[r].first_line = std::move(line);
}

// Makes the line of a match ending at stream offset `to` the current one and
// returns the window index of its last byte: the window's size for a match at
// the stream's end, which lies on the open line. Matches mostly arrive in
// order of their end, so the search back starts where the last one stopped.
size_t LineTally::Locate(uint64_t to) {
  std::string_view window = window_;
  if (to <= base_) {
    line_start_ = open_line_;
    searched_ = 0;
    line_ended_ = false;
    return window.size();
  }
  size_t last = static_cast<size_t>(to - 1 - base_);
  if (last < searched_) {  // out of order: searched for from the window's start
    line_start_ = open_line_;
    searched_ = 0;
    line_ended_ = false;
  }
  const char* data = window.data();
  if (const void* lf = memrchr(data + searched_, '\n', last - searched_)) {
    line_start_ = base_ + static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
    line_ended_ = false;
  }
  searched_ = last;
  return last;
}

// Where the current line ends, found once, from the window index `last` on it:
// the window index of its line feed, or the window's size.
size_t LineTally::LineEnd(size_t last) {
  std::string_view window = window_;
  if (!line_ended_) {
    const void* lf = last < window.size() ? std::memchr(window.data() + last, '\n', window.size() - last) : nullptr;
    line_end_ = lf == nullptr ? window.size() : static_cast<size_t>(static_cast<const char*>(lf) - window.data());
    line_ended_ = true;
  }
  return line_end_;
}

// Counts a match: once per line, the first kept and numbered, every line of a
// chosen literal handed over.
void LineTally::Tally(unsigned id, unsigned long long to) {
  if (marking_ && id >= every_->marks_from) return Mark(to);
  size_t last = Locate(to);
  if (marking_) {
    last_unmarking_ = line_start_;
    if (marked_.held && marked_.start == line_start_) marked_.known = true;
  }
  LiteralCount& count = counts_[id];
  uint64_t& last_line = last_lines_[id];
  if (last_line == line_start_) return;
  last_line = line_start_;
  bool first = count.lines++ == 0;
  if (first && numbering_) {
    count.first_line_number = NumberLine();
    --unnumbered_;
  }
  if (!first && !WantsEveryLine(every_, id)) return;
  size_t end = LineEnd(last);
  if (end == window_.size() && !window_ends_stream_) {
    pending_.push_back(id);
  } else {
    Deliver(id, LineContent(line_start_, end), first);
  }
}

// A match of a marking literal ending at stream offset `to`: its line is
// marked, unless it was already. The line marked before it is done with, and
// handed over; a line that runs on past the window gets its bytes once it ends.
void LineTally::Mark(unsigned long long to) {
  size_t last = Locate(to);
  uint64_t start = line_start_;
  if (any_marked_ && start <= last_marked_) return;  // marked already
  FlushMarked();
  any_marked_ = true;
  last_marked_ = start;
  marked_.held = true;
  marked_.known = last_unmarking_ == start;
  marked_.start = start;
  marked_.number = numbering_ ? NumberLine() : 0;
  marked_.line.clear();
  size_t end = LineEnd(last);
  marked_.pending = end == window_.size() && !window_ends_stream_;
  if (!marked_.pending && !marked_.known) marked_.line = LineContent(start, end);
}

// Hands over the line marked last, unless it holds a literal that does not mark.
void LineTally::FlushMarked() {
  if (!marked_.held) return;
  marked_.held = false;
  if (marked_.known || marked_.pending) return;
  every_->mark(marked_.line, marked_.number);
}

// A match of literal id whose part Vectorscan matched ends at stream offset
// `to` in the window: counted once the rest follows; kept to be confirmed
// where the rest runs on past the window; dropped where other bytes follow.
// The rest holds no line feed, so the line of the match is the literal's.
void LineTally::Confirm(unsigned id, unsigned long long to) {
  if (to < base_) return;  // never: a match ends past the window's start
  std::string_view rest = rests_[id];
  std::string_view after = window_.substr(std::min<size_t>(to - base_, window_.size()));
  size_t seen = std::min(rest.size(), after.size());
  if (!SameStart(after, rest, seen)) return;
  if (seen == rest.size()) return Tally(id, to);
  if (!window_ends_stream_) confirming_.push_back({id, seen});
}

// Goes on with the matches whose rest ran on past the window before, in the
// window that follows it: one whose rest it completes is counted where the
// literal ends, on the line open at the window's start.
void LineTally::ContinueConfirming() {
  std::string_view window = window_;
  size_t kept = 0;
  for (size_t k = 0; k < confirming_.size(); ++k) {
    Confirming waiting = confirming_[k];
    std::string_view rest = std::string_view(rests_[waiting.literal]).substr(waiting.seen);
    size_t seen = std::min(rest.size(), window.size());
    if (!SameStart(window, rest, seen)) continue;
    if (seen == rest.size()) {
      Tally(static_cast<unsigned>(waiting.literal), base_ + seen);  // where the literal ends
    } else if (!window_ends_stream_) {
      confirming_[kept++] = {waiting.literal, waiting.seen + seen};
    }
  }
  confirming_.resize(kept);
}

void LineTally::Size(size_t literals, std::span<const std::string> rests) {
  counts_.resize(literals);
  last_lines_.resize(literals, UINT64_MAX);
  rests_ = rests;
  // The most a head holds, and one pending line per literal: no stream grows
  // them. Matches waiting for their rest are a few per literal at most.
  head_.reserve(kMaxContent);
  pending_.reserve(literals);
  confirming_.reserve(4 * literals);
}

void LineTally::BeginStream(LineNumbers numbers, const EveryLine* every) {
  // Only a literal counted holds anything, its last line included: a clean
  // file leaves nothing to clear, file after file.
  for (LiteralCount& count : counts_) {
    if (count.lines == 0) continue;
    count.lines = 0;
    count.first_line.clear();
    count.first_line_number = 0;
    last_lines_[static_cast<size_t>(&count - counts_.data())] = UINT64_MAX;
  }
  every_ = every;
  marking_ = every != nullptr && every->mark && every->marks_from < counts_.size();
  marked_.held = false;
  marked_.pending = false;
  any_marked_ = false;
  last_marked_ = 0;
  last_unmarking_ = UINT64_MAX;
  numbering_ = numbers == LineNumbers::kCount;
  window_ = {};
  base_ = 0;
  window_ends_stream_ = false;
  open_line_ = 0;
  head_.clear();
  pending_.clear();
  confirming_.clear();
  unnumbered_ = marking_ ? every->marks_from : counts_.size();
  counted_to_ = 0;
  line_feeds_ = 0;
  feeds_at_base_ = 0;
  failure_ = nullptr;
}

void LineTally::ResolvePending() {
  if (!confirming_.empty()) ContinueConfirming();
  if (pending_.empty() && !marked_.pending) return;
  std::string_view window = window_;
  const void* lf = window.empty() ? nullptr : std::memchr(window.data(), '\n', window.size());
  if (lf == nullptr && !window_ends_stream_) return;
  size_t end = lf == nullptr ? window.size() : static_cast<size_t>(static_cast<const char*>(lf) - window.data());
  // No line of theirs was counted since: a literal seen once was waiting for its first line.
  for (size_t r : pending_) {
    Deliver(r, LineContent(open_line_, end), counts_[r].lines == 1);
  }
  pending_.clear();
  if (marked_.pending) {
    marked_.pending = false;
    if (!marked_.known) marked_.line = LineContent(open_line_, end);
  }
}

int LineTally::OnMatch(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
  LineTally& tally = *static_cast<LineTally*>(context);
  try {
    if (id < tally.rests_.size() && !tally.rests_[id].empty()) {
      tally.Confirm(id, to);
    } else {
      tally.Tally(id, to);
    }
    return 0;
  } catch (...) {
    tally.failure_ = std::current_exception();
    return 1;
  }
}

void LineTally::LeaveWindow() {
  // A marked line that ended in the window takes no match of a later one.
  if (marked_.held && !marked_.pending) FlushMarked();
  std::string_view window = window_;
  if (numbering_ && (unnumbered_ > 0 || marking_)) {
    CountLineFeedsTo(base_ + window.size());
    feeds_at_base_ = line_feeds_;
  }
  if (const void* lf = window.empty() ? nullptr : memrchr(window.data(), '\n', window.size())) {
    size_t next = static_cast<size_t>(static_cast<const char*>(lf) - window.data()) + 1;
    open_line_ = base_ + next;
    head_.assign(window.substr(next, kMaxContent));
  } else {
    AppendCapped(head_, window);
  }
  base_ += window.size();
  window_ = {};
}

}  // namespace qv::scan
