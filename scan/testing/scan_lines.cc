/*
 * Gives scan results by two routes for tests to compare: a plain substring search line by line,
 * and the real scan fed in chunks or as one block. The reference functions walk the bytes with
 * ForEachLine, cut kept text to kMaxContent and number lines only when asked. The scanning
 * functions each work in a space of their own and collect lines through callbacks. Results of both
 * routes then go through the same conversion, which drops literals without lines.
 */
#include "scan/testing/scan_lines.h"

#include <algorithm>
#include <string>

#include "scan/block_scan.h"
#include "util/lines.h"

namespace qv::scan::testing {

std::vector<LiteralCount> ScanLinesReference(const std::vector<std::string_view>& literals,
                                             std::string_view bytes, LineNumbers numbers) {
  std::vector<LiteralCount> counts(literals.size());
  int64_t number = 0;
  ForEachLine(bytes, [&](std::string_view line) {
    ++number;
    for (size_t k = 0; k < literals.size(); ++k) {
      // Searches the whole line, before any cut, so a literal beyond kMaxContent still counts
      // though the kept text does not show it.
      if (line.find(literals[k]) == std::string_view::npos) continue;
      // Adds one per line however often the literal occurs in it; only the line that takes the
      // count from 0 to 1 goes on to be stored as the first.
      if (counts[k].lines++ > 0) continue;
      counts[k].first_line = line.substr(0, kMaxContent);
      if (numbers == LineNumbers::kCount) counts[k].first_line_number = number;
    }
    return true;
  });
  return counts;
}

EveryLineLists EveryLineReference(const std::vector<std::string_view>& literals, std::string_view bytes,
                                  const std::vector<bool>& chosen) {
  EveryLineLists lines(literals.size());
  ForEachLine(bytes, [&](std::string_view line) {
    for (size_t k = 0; k < literals.size(); ++k) {
      // A chosen shorter than literals is allowed: the literals past its end count as not chosen.
      if (k < chosen.size() && chosen[k] && line.find(literals[k]) != std::string_view::npos) {
        lines[k].emplace_back(line.substr(0, kMaxContent));
      }
    }
    return true;
  });
  return lines;
}

namespace {

std::vector<LiteralCount> Feed(const LiteralSet& set, std::string_view bytes, size_t chunk_size,
                               LineNumbers numbers, const EveryLine* every) {
  // A size of 0 would leave the loop below at the same offset for good, so it is taken as 1.
  chunk_size = std::max<size_t>(chunk_size, 1);
  ScanSpace space(set);
  StreamScan scan(set, space, numbers, every);
  // Through one buffer, as read() fills it: the scan must not look back into
  // bytes it was handed before.
  std::string buffer;
  // Ten bytes in chunks of 4 go in as pieces at 0, 4 and 8, the last of 2 bytes. Empty input feeds
  // nothing and goes straight to Finish.
  for (size_t at = 0; at < bytes.size(); at += chunk_size) {
    buffer.assign(bytes.substr(at, chunk_size));
    scan.Feed(buffer);
  }
  // The span points into the local space, so the counts are copied out before that goes away.
  std::span<LiteralCount> counts = scan.Finish();
  return {counts.begin(), counts.end()};
}

}  // namespace

std::vector<LiteralCount> ScanBytes(const LiteralSet& set, std::string_view bytes, size_t chunk_size,
                                    LineNumbers numbers) {
  return Feed(set, bytes, chunk_size, numbers, nullptr);
}

ScanWithLines ScanBytesEveryLine(const LiteralSet& set, std::string_view bytes, size_t chunk_size,
                                 LineNumbers numbers, const std::vector<bool>& chosen) {
  ScanWithLines result;
  // Sized before the scan, because the callback indexes it by literal.
  result.lines.resize(set.size());
  EveryLine every{chosen, [&](size_t literal, std::string_view line) { result.lines[literal].emplace_back(line); }};
  result.counts = Feed(set, bytes, chunk_size, numbers, &every);
  return result;
}

ScanWithLines ScanBlockEveryLine(const LiteralSet& set, std::string_view bytes, LineNumbers numbers,
                                 const std::vector<bool>& chosen) {
  ScanWithLines result;
  result.lines.resize(set.size());
  EveryLine every{chosen, [&](size_t literal, std::string_view line) { result.lines[literal].emplace_back(line); }};
  ScanSpace space(set);
  std::span<LiteralCount> counts = ScanBlock(set, space, bytes, numbers, &every);
  result.counts.assign(counts.begin(), counts.end());
  return result;
}

std::vector<MarkedLine> MarkedReference(const std::vector<std::string_view>& literals, std::string_view bytes,
                                        size_t marks_from, LineNumbers numbers) {
  std::vector<MarkedLine> marked;
  int64_t number = 0;
  ForEachLine(bytes, [&](std::string_view line) {
    ++number;
    auto holds = [&](size_t k) { return line.find(literals[k]) != std::string_view::npos; };
    bool marks = false, unmarks = false;
    // Literals below marks_from rule a line out, the others mark it. With marks_from 2, a line
    // holding literals 0 and 3 sets both flags and is left out; one holding 3 and 4 sets only
    // marks and is added once.
    for (size_t k = 0; k < literals.size(); ++k) (k < marks_from ? unmarks : marks) |= holds(k);
    if (marks && !unmarks) {
      marked.push_back({std::string(line.substr(0, kMaxContent)), numbers == LineNumbers::kCount ? number : 0});
    }
    return true;
  });
  return marked;
}

std::vector<MarkedLine> ScanMarked(const LiteralSet& set, std::string_view bytes, size_t chunk_size,
                                   LineNumbers numbers, size_t marks_from, const std::vector<bool>& chosen,
                                   ScanWithLines* result) {
  std::vector<MarkedLine> marked;
  // Filled whether or not the caller wants it, so that the callback has somewhere to write when
  // result is null.
  ScanWithLines kept;
  kept.lines.resize(set.size());
  EveryLine every{chosen, [&](size_t literal, std::string_view line) { kept.lines[literal].emplace_back(line); },
                  marks_from,
                  [&](std::string_view line, int64_t number) { marked.push_back({std::string(line), number}); }};
  // Here 0 selects the block scan; it must be caught before Feed, which would take it as chunks of
  // one byte.
  if (chunk_size == 0) {
    ScanSpace space(set);
    std::span<LiteralCount> counts = ScanBlock(set, space, bytes, numbers, &every);
    kept.counts.assign(counts.begin(), counts.end());
  } else {
    kept.counts = Feed(set, bytes, chunk_size, numbers, &every);
  }
  if (result != nullptr) *result = std::move(kept);
  return marked;
}

std::ostream& operator<<(std::ostream& os, const MarkedLine& m) {
  // Lines can run past 64 KiB, so a failure message shows 80 bytes and the full size, which tells
  // apart lines of different length with the same start.
  std::string shown = m.line.size() > 80 ? m.line.substr(0, 80) + "..." : m.line;
  return os << "{\"" << shown << "\" (" << m.line.size() << " bytes), line " << m.number << "}";
}

std::ostream& operator<<(std::ostream& os, const Finding& f) {
  std::string shown = f.content.size() > 80 ? f.content.substr(0, 80) + "..." : f.content;
  return os << "{" << f.literal << ", " << f.count << ", \"" << shown << "\" (" << f.content.size()
            << " bytes), line " << f.line << "}";
}

std::vector<Finding> Findings(std::span<const LiteralCount> counts) {
  std::vector<Finding> out;
  for (size_t k = 0; k < counts.size(); ++k) {
    if (counts[k].lines > 0) {
      // Literals are numbered from 1, so index 0 is reported as literal 1.
      out.push_back({k + 1, counts[k].lines, counts[k].first_line, counts[k].first_line_number});
    }
  }
  return out;
}

}  // namespace qv::scan::testing
