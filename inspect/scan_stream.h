// The scan of one byte stream fed in chunks of any size: the same findings as
// line-by-line matching, with line boundaries looked up only around matches.
#pragma once

#include <hs/hs.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/scanner.h"

namespace qv::inspect {

struct StreamCloser {
  void operator()(hs_stream_t* stream) const;
};

// Where a recipe stands in the stream so far.
struct RecipeTally {
  std::string content;              // its first line, once complete
  int64_t count = 0;                // lines holding it
  uint64_t last_line = UINT64_MAX;  // offset of the last line counted
};

// The state carried from one chunk to the next.
struct StreamScan {
  const Scanner* scanner = nullptr;
  std::unique_ptr<hs_stream_t, StreamCloser> stream;
  std::vector<RecipeTally> tallies;  // one per recipe
  uint64_t base = 0;                 // stream offset of the current chunk
  uint64_t open_line = 0;            // offset of the line still open at base
  std::string head;                  // that line's bytes before base, at most kMaxContent
  std::vector<size_t> pending;       // recipes whose first line is the open line
  std::string_view chunk;            // the chunk being matched
  size_t searched = 0;               // chunk bytes before this hold no unseen line feed
  uint64_t line_start = 0;           // offset of the line of the last match
  std::exception_ptr failure;        // thrown while matching, rethrown once Vectorscan returns
};

// A scan at offset 0 of a new stream.
StreamScan StartScan(const Scanner& scanner);

// Matches the next bytes of the stream. A failed Vectorscan call throws
// InternalError; running out of memory, std::bad_alloc.
void FeedChunk(StreamScan& scan, std::string_view chunk);

// Ends the stream and returns its findings in catalogue order (file left empty).
FileDiagnosis FinishScan(StreamScan& scan);

// The findings of bytes fed in chunks of chunk_size bytes (0 counts as 1).
FileDiagnosis ScanBytes(const Scanner& scanner, std::string_view bytes, size_t chunk_size);

}  // namespace qv::inspect
