// One byte stream scanned in chunks of any size for the literals of a set: per literal,
// the lines holding it, the first of them and, if asked, its number, as line-by-line matching gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/literal_count.h"
#include "scan/literal_set.h"

namespace qv::scan {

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

}  // namespace qv::scan
