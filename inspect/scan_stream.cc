#include "inspect/scan_stream.h"

#include <algorithm>
#include <cstring>

#include "inspect/scan_reference.h"

namespace qv::inspect {
namespace {

// A finding's content from the first bytes of its line (at most kMaxContent)
// and the line's full length, line feed excluded. A carriage return past the
// kept bytes needs no dropping: it is cut off with the rest.
std::string FinishContent(std::string raw, uint64_t line_length) {
  if (raw.size() == line_length && !raw.empty() && raw.back() == '\r') raw.pop_back();
  return raw;
}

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

// Gives every recipe waiting for the open line its content, once the line ends
// at stream offset end, of which `from_chunk` are the line's bytes in the chunk.
void ResolvePending(StreamScan& scan, std::string_view from_chunk, uint64_t end) {
  if (scan.pending.empty()) return;
  std::string raw = LineBytes(scan.head, from_chunk);
  for (size_t r : scan.pending) scan.tallies[r].content = FinishContent(raw, end - scan.open_line);
  scan.pending.clear();
}

// Moves scan.line_start to the line holding chunk byte `last`, looking only at
// bytes not yet searched (matches arrive in order of their end).
void LocateLine(StreamScan& scan, size_t last) {
  if (last <= scan.searched) return;
  const char* from = scan.chunk.data() + scan.searched;
  if (const void* lf = memrchr(from, '\n', last - scan.searched)) {
    scan.line_start = scan.base + static_cast<uint64_t>(static_cast<const char*>(lf) - scan.chunk.data()) + 1;
  }
  scan.searched = last;
}

// Stores recipe r's first line, the one holding chunk byte `last`, or leaves it
// pending when that line goes on past the chunk.
void TakeFirstLine(StreamScan& scan, size_t r, size_t last) {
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
  scan.tallies[r].content = FinishContent(LineBytes(head, scan.chunk.substr(begin, end - begin)), length);
}

void TallyMatch(StreamScan& scan, unsigned id, unsigned long long to) {
  size_t last = scan.chunk.size();  // no byte of the chunk: the match lies on the open line
  if (to > scan.base && to - scan.base <= scan.chunk.size()) {
    last = static_cast<size_t>(to - 1 - scan.base);
    LocateLine(scan, last);
  }
  RecipeTally& tally = scan.tallies[id];
  if (tally.count > 0 && tally.last_line == scan.line_start) return;
  tally.last_line = scan.line_start;
  if (tally.count++ == 0) TakeFirstLine(scan, id, last);
}

// An exception must not cross Vectorscan's frames: it is kept, and the scan stopped.
int OnMatch(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
  StreamScan& scan = *static_cast<StreamScan*>(context);
  try {
    TallyMatch(scan, id, to);
    return 0;
  } catch (...) {
    scan.failure = std::current_exception();
    return 1;
  }
}

// Carries the line left open at the end of the chunk into the next one.
void CarryOpenLine(StreamScan& scan) {
  std::string_view chunk = scan.chunk;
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
void Match(StreamScan& scan, std::string_view chunk, bool last) {
  if (!scan.stream) return;
  hs_error_t status = HS_SUCCESS;
  if (last) {
    // Handed over even if the call fails: Vectorscan frees it on some failures.
    status = hs_close_stream(scan.stream.release(), scan.scanner->scratch, OnMatch, &scan);
  } else {
    status = hs_scan_stream(scan.stream.get(), chunk.data(), static_cast<unsigned>(chunk.size()), 0,
                            scan.scanner->scratch, OnMatch, &scan);
  }
  if (scan.failure) std::rethrow_exception(scan.failure);
  if (status != HS_SUCCESS) throw VectorscanError(last ? "hs_close_stream" : "hs_scan_stream", status);
}

}  // namespace

void StreamCloser::operator()(hs_stream_t* stream) const { hs_close_stream(stream, nullptr, nullptr, nullptr); }

StreamScan StartScan(const Scanner& scanner) {
  StreamScan scan;
  scan.scanner = &scanner;
  scan.tallies.resize(scanner.recipes->size());
  if (scanner.database == nullptr) return scan;
  hs_stream_t* stream = nullptr;
  if (hs_error_t status = hs_open_stream(scanner.database, 0, &stream); status != HS_SUCCESS) {
    throw VectorscanError("hs_open_stream", status);
  }
  scan.stream.reset(stream);
  return scan;
}

void FeedChunk(StreamScan& scan, std::string_view chunk) {
  if (chunk.empty()) return;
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

FileDiagnosis FinishScan(StreamScan& scan) {
  Match(scan, {}, true);
  ResolvePending(scan, {}, scan.base);
  FileDiagnosis result;
  const RecipeList& recipes = *scan.scanner->recipes;
  for (size_t r = 0; r < recipes.size(); ++r) {
    RecipeTally& tally = scan.tallies[r];
    if (tally.count == 0) continue;
    result.diagInfo.push_back(Diagnosis{std::move(tally.content), recipes[r], tally.count});
  }
  return result;
}

FileDiagnosis ScanBytes(const Scanner& scanner, std::string_view bytes, size_t chunk_size) {
  chunk_size = std::max<size_t>(chunk_size, 1);
  StreamScan scan = StartScan(scanner);
  for (size_t at = 0; at < bytes.size(); at += chunk_size) FeedChunk(scan, bytes.substr(at, chunk_size));
  return FinishScan(scan);
}

}  // namespace qv::inspect
