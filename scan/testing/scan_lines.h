// Test-only companions of the scans: plain line-by-line matching, the behaviour
// they must reproduce, kept simple enough to trust; a chunked scan of bytes in memory; findings as tests spell them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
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

// The same from the one-block scan of bytes whole.
ScanWithLines ScanBlockEveryLine(const LiteralSet& set, std::string_view bytes, LineNumbers numbers,
                                 const std::vector<bool>& chosen);
// A line EveryLine::mark is handed: its bytes and its number (0 unnumbered).
struct MarkedLine {
  std::string line;
  int64_t number = 0;
  bool operator==(const MarkedLine&) const = default;
};
std::ostream& operator<<(std::ostream& os, const MarkedLine& m);

// Line by line: the lines holding a literal from marks_from on and none before it.
std::vector<MarkedLine> MarkedReference(const std::vector<std::string_view>& literals, std::string_view bytes,
                                        size_t marks_from, LineNumbers numbers);

// The marked lines of a scan of bytes in chunks of chunk_size (0: one block
// scan of bytes whole), with every line of chosen asked for beside them; the
// counts, and what take was given, in result.
std::vector<MarkedLine> ScanMarked(const LiteralSet& set, std::string_view bytes, size_t chunk_size,
                                   LineNumbers numbers, size_t marks_from, const std::vector<bool>& chosen = {},
                                   ScanWithLines* result = nullptr);

// A literal found, as the tests spell it: its number in the set (1..n), its
// lines, its first line and that line's number.
struct Finding {
  size_t literal;
  int64_t count;
  std::string content;
  int64_t line;
  bool operator==(const Finding&) const = default;
};

// Shown with its content cut to 80 bytes.
std::ostream& operator<<(std::ostream& os, const Finding& f);

// The literals counts found, in order.
std::vector<Finding> Findings(std::span<const LiteralCount> counts);

}  // namespace qv::scan::testing
