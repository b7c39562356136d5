// One byte stream scanned in chunks of any size for the literals of a set: per literal,
// the lines holding it, the first of them and, if asked, its number, as line-by-line matching gives.
#pragma once

#include <span>
#include <string_view>

#include "scan/literal_count.h"
#include "scan/literal_set.h"

namespace qv::scan {

// A stream dropped before its end: no more matches are wanted from it.
void DropStream(hs_stream_t* stream);

class StreamScan {
 public:
  // Begins the stream in space, whose tally serves this scan alone until
  // Finish; every, if given, outlives it. Opening the stream allocates
  // Vectorscan's stream state; nothing else is allocated but the lines kept.
  StreamScan(const LiteralSet& set, ScanSpace& space, LineNumbers numbers = LineNumbers::kSkip,
             const EveryLine* every = nullptr);

  // Matches the next bytes of the stream. A failed Vectorscan call throws
  // InternalError; running out of memory, std::bad_alloc.
  void Feed(std::string_view chunk);

  // Ends the stream: one count per literal of the set, in its order, kept by
  // the space until its next scan.
  std::span<LiteralCount> Finish();

 private:
  ScanSpace* space_;
  CHandle<hs_stream_t, DropStream> stream_;  // null for no literals, and once finished
};

}  // namespace qv::scan
