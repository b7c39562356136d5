#include "scan/literal_count.h"

#include <algorithm>

namespace qv::scan {

std::string FinishContent(std::string raw, uint64_t line_length) {
  if (raw.size() == line_length && !raw.empty() && raw.back() == '\r') raw.pop_back();
  return raw;
}

// Counted in byte-wide lanes that cannot overflow (at most 255 blocks), a loop
// compilers turn into vector compares: std::count widens every lane to 64 bits
// and runs at a third of the scan's speed.
int64_t CountLineFeedsIn(std::string_view bytes) {
  constexpr size_t kBlock = 32;
  const char* at = bytes.data();
  size_t left = bytes.size();
  int64_t total = 0;
  while (left >= kBlock) {
    size_t blocks = std::min<size_t>(left / kBlock, 255);
    uint8_t lanes[kBlock] = {};
    for (size_t b = 0; b < blocks; ++b, at += kBlock) {
      for (size_t k = 0; k < kBlock; ++k) lanes[k] = static_cast<uint8_t>(lanes[k] + (at[k] == '\n'));
    }
    for (uint8_t lane : lanes) total += lane;
    left -= blocks * kBlock;
  }
  for (; left > 0; --left, ++at) total += *at == '\n';
  return total;
}

}  // namespace qv::scan
