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

// Brings the count of line feeds to stream offset `to`, in the window or at
// its start. A match out of order, before where the count stands, has the
// window counted again from its start.
void CountLineFeedsTo(LineTally& tally, uint64_t to) {
  if (to < tally.counted_to) {
    tally.counted_to = tally.base;
    tally.line_feeds = tally.feeds_at_base;
  }
  tally.line_feeds += CountLineFeedsIn(tally.window.substr(tally.counted_to - tally.base, to - tally.counted_to));
  tally.counted_to = to;
}

// The 1-based number of the line at tally.line_start. A line that began before
// the window has no line feed between it and the window.
int64_t NumberLine(LineTally& tally) {
  CountLineFeedsTo(tally, std::max(tally.line_start, tally.base));
  return tally.line_feeds + 1;
}

// Appends to raw what more it may keep of a line.
void AppendCapped(std::string& raw, std::string_view more) {
  raw.append(more.substr(0, kMaxContent - std::min(kMaxContent, raw.size())));
}

// The line that begins at stream offset start and ends at window index end, as
// a first line is kept: at most kMaxContent bytes, the bytes before the window
// from the head. A carriage return before the line feed is dropped; one past
// the kept bytes is cut off with the rest.
std::string LineContent(const LineTally& tally, uint64_t start, size_t end) {
  std::string raw;
  size_t begin = 0;
  if (start < tally.base) {
    raw = tally.head;
  } else {
    begin = static_cast<size_t>(start - tally.base);
  }
  AppendCapped(raw, tally.window.substr(begin, end - begin));
  if (raw.size() == tally.base + end - start && !raw.empty() && raw.back() == '\r') raw.pop_back();
  return raw;
}

// Hands a line holding literal r to where it is wanted: each line of a chosen
// literal goes to EveryLine::take, the first is kept.
void Deliver(LineTally& tally, size_t r, std::string line, bool first) {
  if (WantsEveryLine(tally.every, r)) tally.every->take(r, line);
  if (first) tally.counts[r].first_line = std::move(line);
}

// Makes the line of a match ending at stream offset `to` the current one and
// returns the window index of its last byte: the window's size for a match at
// the stream's end, which lies on the open line. Matches mostly arrive in
// order of their end, so the search back starts where the last one stopped.
size_t Locate(LineTally& tally, uint64_t to) {
  std::string_view window = tally.window;
  if (to <= tally.base) {
    tally.line_start = tally.open_line;
    tally.searched = 0;
    tally.line_ended = false;
    return window.size();
  }
  size_t last = static_cast<size_t>(to - 1 - tally.base);
  if (last < tally.searched) {  // out of order: searched for from the window's start
    tally.line_start = tally.open_line;
    tally.searched = 0;
    tally.line_ended = false;
  }
  const char* data = window.data();
  if (const void* lf = memrchr(data + tally.searched, '\n', last - tally.searched)) {
    tally.line_start = tally.base + static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
    tally.line_ended = false;
  }
  tally.searched = last;
  return last;
}

// Where the current line ends, found once, from the window index `last` on it:
// the window index of its line feed, or the window's size.
size_t LineEnd(LineTally& tally, size_t last) {
  std::string_view window = tally.window;
  if (!tally.line_ended) {
    const void* lf = last < window.size() ? std::memchr(window.data() + last, '\n', window.size() - last) : nullptr;
    tally.line_end = lf == nullptr ? window.size() : static_cast<size_t>(static_cast<const char*>(lf) - window.data());
    tally.line_ended = true;
  }
  return tally.line_end;
}

// Counts a match: once per line, the first kept and numbered, every line of a
// chosen literal handed over.
void Tally(LineTally& tally, unsigned id, unsigned long long to) {
  size_t last = Locate(tally, to);
  LiteralCount& count = tally.counts[id];
  uint64_t& last_line = tally.last_lines[id];
  if (last_line == tally.line_start) return;
  last_line = tally.line_start;
  bool first = count.lines++ == 0;
  if (first && tally.numbering) {
    count.first_line_number = NumberLine(tally);
    --tally.unnumbered;
  }
  if (!first && !WantsEveryLine(tally.every, id)) return;
  size_t end = LineEnd(tally, last);
  if (end == tally.window.size() && !tally.window_ends_stream) {
    tally.pending.push_back(id);
  } else {
    Deliver(tally, id, LineContent(tally, tally.line_start, end), first);
  }
}

// Whether a and b begin with the same n bytes; an empty window has no data to compare.
bool SameStart(std::string_view a, std::string_view b, size_t n) {
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// A match of literal id whose part Vectorscan matched ends at stream offset
// `to` in the window: counted once the rest follows; kept to be confirmed
// where the rest runs on past the window; dropped where other bytes follow.
// The rest holds no line feed, so the line of the match is the literal's.
void Confirm(LineTally& tally, unsigned id, unsigned long long to) {
  if (to < tally.base) return;  // never: a match ends past the window's start
  std::string_view rest = tally.rests[id];
  std::string_view after = tally.window.substr(std::min<size_t>(to - tally.base, tally.window.size()));
  size_t seen = std::min(rest.size(), after.size());
  if (!SameStart(after, rest, seen)) return;
  if (seen == rest.size()) return Tally(tally, id, to);
  if (!tally.window_ends_stream) tally.confirming.push_back({id, seen});
}

// Goes on with the matches whose rest ran on past the window before, in the
// window that follows it: one whose rest it completes is counted where the
// literal ends, on the line open at the window's start.
void ContinueConfirming(LineTally& tally) {
  std::string_view window = tally.window;
  size_t kept = 0;
  for (size_t k = 0; k < tally.confirming.size(); ++k) {
    LineTally::Confirming waiting = tally.confirming[k];
    std::string_view rest = std::string_view(tally.rests[waiting.literal]).substr(waiting.seen);
    size_t seen = std::min(rest.size(), window.size());
    if (!SameStart(window, rest, seen)) continue;
    if (seen == rest.size()) {
      Tally(tally, static_cast<unsigned>(waiting.literal), tally.base + seen);  // where the literal ends
    } else if (!tally.window_ends_stream) {
      tally.confirming[kept++] = {waiting.literal, waiting.seen + seen};
    }
  }
  tally.confirming.resize(kept);
}

}  // namespace

void SizeTally(LineTally& tally, size_t literals, std::span<const std::string> rests) {
  tally.counts.resize(literals);
  tally.last_lines.resize(literals, UINT64_MAX);
  tally.rests = rests;
  // The most a head holds, and one pending line per literal: no stream grows
  // them. Matches waiting for their rest are a few per literal at most.
  tally.head.reserve(kMaxContent);
  tally.pending.reserve(literals);
  tally.confirming.reserve(4 * literals);
}

void BeginStream(LineTally& tally, LineNumbers numbers, const EveryLine* every) {
  // Only a literal counted holds anything, its last line included: a clean
  // file leaves nothing to clear, file after file.
  for (LiteralCount& count : tally.counts) {
    if (count.lines == 0) continue;
    count.lines = 0;
    count.first_line.clear();
    count.first_line_number = 0;
    tally.last_lines[static_cast<size_t>(&count - tally.counts.data())] = UINT64_MAX;
  }
  tally.every = every;
  tally.numbering = numbers == LineNumbers::kCount;
  tally.window = {};
  tally.base = 0;
  tally.window_ends_stream = false;
  tally.open_line = 0;
  tally.head.clear();
  tally.pending.clear();
  tally.confirming.clear();
  tally.unnumbered = tally.counts.size();
  tally.counted_to = 0;
  tally.line_feeds = 0;
  tally.feeds_at_base = 0;
  tally.failure = nullptr;
}

void ResolvePending(LineTally& tally) {
  if (!tally.confirming.empty()) ContinueConfirming(tally);
  if (tally.pending.empty()) return;
  std::string_view window = tally.window;
  const void* lf = window.empty() ? nullptr : std::memchr(window.data(), '\n', window.size());
  if (lf == nullptr && !tally.window_ends_stream) return;
  size_t end = lf == nullptr ? window.size() : static_cast<size_t>(static_cast<const char*>(lf) - window.data());
  // No line of theirs was counted since: a literal seen once was waiting for its first line.
  for (size_t r : tally.pending) {
    Deliver(tally, r, LineContent(tally, tally.open_line, end), tally.counts[r].lines == 1);
  }
  tally.pending.clear();
}

int TallyMatch(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
  LineTally& tally = *static_cast<LineTally*>(context);
  try {
    if (id < tally.rests.size() && !tally.rests[id].empty()) {
      Confirm(tally, id, to);
    } else {
      Tally(tally, id, to);
    }
    return 0;
  } catch (...) {
    tally.failure = std::current_exception();
    return 1;
  }
}

void LeaveWindow(LineTally& tally) {
  std::string_view window = tally.window;
  if (tally.numbering && tally.unnumbered > 0) {
    CountLineFeedsTo(tally, tally.base + window.size());
    tally.feeds_at_base = tally.line_feeds;
  }
  if (const void* lf = window.empty() ? nullptr : memrchr(window.data(), '\n', window.size())) {
    size_t next = static_cast<size_t>(static_cast<const char*>(lf) - window.data()) + 1;
    tally.open_line = tally.base + next;
    tally.head.assign(window.substr(next, kMaxContent));
  } else {
    AppendCapped(tally.head, window);
  }
  tally.base += window.size();
  tally.window = {};
}

}  // namespace qv::scan
