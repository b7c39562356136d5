// Test-only companions of the chunked scan: plain line-by-line matching, the
// behaviour it must reproduce, kept simple enough to trust; and a scan of bytes in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scan/literal_set.h"
#include "scan/stream_scan.h"

namespace qv::scan::testing {

// The counts of bytes read as lines (LF ends a line, one CR before it is
// dropped, a last line without LF counts), one per literal in order.
std::vector<LiteralCount> ScanLinesReference(const std::vector<std::string_view>& literals,
                                             std::string_view bytes, LineNumbers numbers);

// The counts of bytes fed to a StreamScan in chunks of chunk_size bytes (0 counts
// as 1), each copied into the same buffer first.
std::vector<LiteralCount> ScanBytes(const LiteralSet& set, std::string_view bytes, size_t chunk_size,
                                    LineNumbers numbers);

// Per literal, each line holding it (at most kMaxContent bytes, as a first line
// is kept), in order; empty for literals not chosen.
using EveryLineLists = std::vector<std::vector<std::string>>;

// Line by line: the lines EveryLine should hand over for chosen.
EveryLineLists EveryLineReference(const std::vector<std::string_view>& literals, std::string_view bytes,
                                  const std::vector<bool>& chosen);

// ScanBytes with EveryLine asked for chosen: the counts, and what take was given.
struct ScanWithLines {
  std::vector<LiteralCount> counts;
  EveryLineLists lines;
};
ScanWithLines ScanBytesEveryLine(const LiteralSet& set, std::string_view bytes, size_t chunk_size,
                                 LineNumbers numbers, const std::vector<bool>& chosen);

}  // namespace qv::scan::testing
