#include "scan/stream_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace qv::scan {

// Where a literal stands in the stream so far.
struct Tally {
  std::string content;              // its first line, once complete
  bool has_content = false;
  int64_t count = 0;                // lines holding it
  uint64_t last_line = UINT64_MAX;  // offset of the last line counted
  int64_t line_number = 0;          // its first line's, when lines are numbered
};

// A stream dropped before its end: no more matches are wanted from it.
void DropStream(hs_stream_t* stream) { hs_close_stream(stream, nullptr, nullptr, nullptr); }

// What is carried from one chunk to the next.
struct StreamScan::State {
  hs_scratch_t* scratch = nullptr;
  CHandle<hs_stream_t, DropStream> stream;
  std::vector<Tally> tallies;   // one per literal
  uint64_t base = 0;            // stream offset of the current chunk
  uint64_t open_line = 0;       // offset of the line still open at base
  std::string head;             // that line's bytes before base, at most kMaxContent
  std::vector<size_t> pending;  // literals whose line still wanted is the open line
  const EveryLine* every = nullptr;
  std::string_view chunk;       // the chunk being matched
  size_t searched = 0;          // chunk bytes before this hold no unseen line feed
  uint64_t line_start = 0;      // offset of the line of the last match
  // Line numbering: line feeds are counted only while some literal still waits for
  // its first line, and only as far as needed; what is counted is never read again.
  bool numbering = false;
  size_t unnumbered = 0;        // literals not seen yet
  uint64_t counted_to = 0;      // stream offset the count has reached, at least base
  int64_t line_feeds = 0;       // line feeds before counted_to
  std::exception_ptr failure;   // thrown while matching, rethrown once Vectorscan returns
};

namespace {

using State = StreamScan::State;

// Appends to raw what more it may keep of a line.
void AppendCapped(std::string& raw, std::string_view more) {
  raw.append(more.substr(0, kMaxContent - std::min(kMaxContent, raw.size())));
}

// Up to kMaxContent bytes of a line: head (bytes before the chunk) then chunk bytes.
std::string LineBytes(std::string_view head, std::string_view from_chunk) {
  std::string raw(head);
  AppendCapped(raw, from_chunk);
  return raw;
}

// Hands a line holding literal r to where it is wanted: the first one is kept
// as its content, each one of a chosen literal goes to EveryLine::take.
void Deliver(State& scan, size_t r, std::string line) {
  if (WantsEveryLine(scan.every, r)) scan.every->take(r, line);
  Tally& tally = scan.tallies[r];
  if (tally.has_content) return;
  tally.content = std::move(line);
  tally.has_content = true;
}

// Delivers the open line to every literal waiting for it, once the line ends
// at stream offset end, of which `from_chunk` are the line's bytes in the chunk.
void ResolvePending(State& scan, std::string_view from_chunk, uint64_t end) {
  if (scan.pending.empty()) return;
  std::string raw = LineBytes(scan.head, from_chunk);
  for (size_t r : scan.pending) Deliver(scan, r, FinishContent(raw, end - scan.open_line));
  scan.pending.clear();
}

// Moves scan.line_start to the line holding chunk byte `last`, looking only at
// bytes not yet searched (matches arrive in order of their end).
void LocateLine(State& scan, size_t last) {
  if (last <= scan.searched) return;
  const char* from = scan.chunk.data() + scan.searched;
  if (const void* lf = memrchr(from, '\n', last - scan.searched)) {
    scan.line_start = scan.base + static_cast<uint64_t>(static_cast<const char*>(lf) - scan.chunk.data()) + 1;
  }
  scan.searched = last;
}

// Delivers the line holding chunk byte `last` for literal r, or leaves it
// pending when that line goes on past the chunk.
void TakeLine(State& scan, size_t r, size_t last) {
  std::string_view rest = scan.chunk.substr(std::min(last + 1, scan.chunk.size()));
  const void* lf = std::memchr(rest.data(), '\n', rest.size());
  if (lf == nullptr) {
    scan.pending.push_back(r);
    return;
  }
  size_t end = static_cast<size_t>(static_cast<const char*>(lf) - scan.chunk.data());
  uint64_t length = scan.base + end - scan.line_start;
  bool began_before = scan.line_start < scan.base;
  size_t begin = began_before ? 0 : static_cast<size_t>(scan.line_start - scan.base);
  std::string_view head = began_before ? std::string_view(scan.head) : std::string_view();
  Deliver(scan, r, FinishContent(LineBytes(head, scan.chunk.substr(begin, end - begin)), length));
}

// Counts the line feeds of the chunk from where the count stands up to stream offset `to`.
void CountLineFeeds(State& scan, uint64_t to) {
  if (to <= scan.counted_to) return;
  scan.line_feeds += CountLineFeedsIn(scan.chunk.substr(scan.counted_to - scan.base, to - scan.counted_to));
  scan.counted_to = to;
}

// The 1-based number of the line at scan.line_start. That line began in this
// chunk, past the count, or before it, where no line feed lies between them.
int64_t NumberLine(State& scan) {
  CountLineFeeds(scan, scan.line_start);
  return scan.line_feeds + 1;
}

void TallyMatch(State& scan, unsigned id, unsigned long long to) {
  size_t last = scan.chunk.size();  // no byte of the chunk: the match lies on the open line
  if (to > scan.base && to - scan.base <= scan.chunk.size()) {
    last = static_cast<size_t>(to - 1 - scan.base);
    LocateLine(scan, last);
  }
  Tally& tally = scan.tallies[id];
  if (tally.count > 0 && tally.last_line == scan.line_start) return;
  tally.last_line = scan.line_start;
  bool first = tally.count++ == 0;
  if (!first && !WantsEveryLine(scan.every, id)) return;
  TakeLine(scan, id, last);
  if (first && scan.numbering) {
    tally.line_number = NumberLine(scan);
    --scan.unnumbered;
  }
}

// Carries the line left open at the end of the chunk into the next one.
void CarryOpenLine(State& scan) {
  std::string_view chunk = scan.chunk;
  if (scan.numbering && scan.unnumbered > 0) CountLineFeeds(scan, scan.base + chunk.size());
  if (const void* lf = memrchr(chunk.data(), '\n', chunk.size())) {
    size_t next = static_cast<size_t>(static_cast<const char*>(lf) - chunk.data()) + 1;
    scan.open_line = scan.base + next;
    scan.head.assign(chunk.substr(next, kMaxContent));
  } else {
    AppendCapped(scan.head, chunk);
  }
  scan.base += chunk.size();
  scan.chunk = {};
  scan.line_start = scan.open_line;
}

// Calls Vectorscan with a fresh chunk, or with none to end the stream.
void Match(State& scan, std::string_view chunk, bool last) {
  if (!scan.stream) return;
  hs_error_t status = HS_SUCCESS;
  if (last) {
    // Handed over even if the call fails: Vectorscan frees it on some failures.
    status = hs_close_stream(scan.stream.release(), scan.scratch, TallyOrStop<State, TallyMatch>, &scan);
  } else {
    status = hs_scan_stream(scan.stream.get(), chunk.data(), static_cast<unsigned>(chunk.size()), 0,
                            scan.scratch, TallyOrStop<State, TallyMatch>, &scan);
  }
  if (scan.failure) std::rethrow_exception(scan.failure);
  if (status != HS_SUCCESS) throw VectorscanError(last ? "hs_close_stream" : "hs_scan_stream", status);
}

}  // namespace

StreamScan::StreamScan(const LiteralSet& set, ScanSpace& space, LineNumbers numbers, const EveryLine* every)
    : state_(std::make_unique<State>()) {
  state_->scratch = space.scratch();
  state_->every = every;
  state_->tallies.resize(set.size());
  state_->numbering = numbers == LineNumbers::kCount;
  state_->unnumbered = set.size();
  if (set.stream_database() == nullptr) return;
  hs_stream_t* stream = nullptr;
  if (hs_error_t status = hs_open_stream(set.stream_database(), 0, &stream); status != HS_SUCCESS) {
    throw VectorscanError("hs_open_stream", status);
  }
  state_->stream.reset(stream);
}

StreamScan::StreamScan(StreamScan&&) noexcept = default;
StreamScan& StreamScan::operator=(StreamScan&&) noexcept = default;
StreamScan::~StreamScan() = default;

void StreamScan::Feed(std::string_view chunk) {
  if (chunk.empty()) return;
  State& scan = *state_;
  scan.chunk = chunk;
  scan.searched = 0;
  if (!scan.pending.empty()) {
    if (const void* lf = std::memchr(chunk.data(), '\n', chunk.size())) {
      size_t end = static_cast<size_t>(static_cast<const char*>(lf) - chunk.data());
      ResolvePending(scan, chunk.substr(0, end), scan.base + end);
    }
  }
  Match(scan, chunk, false);
  CarryOpenLine(scan);
}

std::vector<LiteralCount> StreamScan::Finish() {
  State& scan = *state_;
  Match(scan, {}, true);
  ResolvePending(scan, {}, scan.base);
  std::vector<LiteralCount> counts;
  counts.reserve(scan.tallies.size());
  for (Tally& tally : scan.tallies) counts.push_back({tally.count, std::move(tally.content), tally.line_number});
  return counts;
}

}  // namespace qv::scan
