// The chunked log scan on any bytes, cut into chunks at any points, and the
// one-block scan of the same bytes whole: their counts (first line, its number
// if asked, and lines, per literal) always equal those of plain line-by-line
// matching, and so do the lines they hand over when asked for every line of
// some literals. The first input bytes choose the catalogue, the cuts, the
// numbering, the literals asked for every line and whether a line is stretched
// past the longest content kept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/block_scan.h"
#include "scan/literal_set.h"
#include "scan/stream_scan.h"
#include "scan/testing/log_literals.h"
#include "scan/testing/scan_lines.h"

namespace {

using Literals = std::vector<std::string_view>;

// Short literals that overlap each other, so that random bytes hit them,
// across chunk cuts and line ends, far more often than the real catalogue;
// and one of which Vectorscan matches only the eight z's, the rest confirmed after.
const Literals& Overlapping() {
  static const Literals literals = {"ab", "ba", "aab", "b\rb", "a a", "\xe6\x97\xa0", "b", "abababa", "zzzzzzzzab"};
  return literals;
}

// Literals like the catalogue's, long and UTF-8 ones among them.
const Literals& Catalogue() { return qv::scan::testing::LogLiterals(); }

const qv::scan::LiteralSet& SetFor(bool real) {
  static const qv::scan::LiteralSet overlapping("overlapping", Overlapping());
  static const qv::scan::LiteralSet catalogue("catalogue", Catalogue());
  return real ? catalogue : overlapping;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  bool real = data[0] & 1;
  auto numbers = (data[0] & 32) ? qv::scan::LineNumbers::kCount : qv::scan::LineNumbers::kSkip;
  // Each chunk's size is drawn from one of the classes the input allows.
  constexpr size_t kLongest[] = {1, 16, 4096, 2 * qv::scan::kMaxContent};
  unsigned classes = (data[0] >> 1) & 15;
  if (classes == 0) classes = 15;
  uint32_t state = data[1] | 1u;
  std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  // A line longer than the content a finding keeps, made of bytes no
  // identifier holds, placed where the input says.
  if (data[2] < 16) {
    size_t at = data[3] % (bytes.size() + 1);
    bytes.insert(at, qv::scan::kMaxContent - 8 + data[2], 'z');
    // Single bytes over so long a line would slow the fuzzer to a crawl.
    classes &= ~1u;
    if (classes == 0) classes = 2;
  }

  const qv::scan::LiteralSet& set = SetFor(real);
  const Literals& literals = real ? Catalogue() : Overlapping();
  // Every other literal, from the first or the second, when the input asks.
  std::vector<bool> chosen(literals.size());
  for (size_t k = 0; k < chosen.size(); ++k) chosen[k] = (data[0] & 64) && k % 2 == (data[1] >> 7);
  qv::scan::testing::EveryLineLists lines(literals.size());
  qv::scan::EveryLine every{chosen, [&](size_t literal, std::string_view line) { lines[literal].emplace_back(line); }};
  qv::scan::ScanSpace space(set);
  qv::scan::StreamScan scan(set, space, numbers, &every);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    size_t longest;
    do {
      state = state * 1103515245u + 12345u;
      longest = kLongest[(state >> 4) % 4];
    } while ((classes & (1u << ((state >> 4) % 4))) == 0);
    state = state * 1103515245u + 12345u;
    size_t chunk = 1 + (state >> 8) % longest;
    scan.Feed(rest.substr(0, chunk));
    rest.remove_prefix(std::min(chunk, rest.size()));
  }
  const std::vector<qv::scan::LiteralCount> want = qv::scan::testing::ScanLinesReference(literals, bytes, numbers);
  const qv::scan::testing::EveryLineLists want_lines = qv::scan::testing::EveryLineReference(literals, bytes, chosen);
  std::span<qv::scan::LiteralCount> streamed = scan.Finish();
  Require(std::equal(streamed.begin(), streamed.end(), want.begin(), want.end()));
  Require(lines == want_lines);
  // The same space, as the walk reuses it after a streamed file.
  for (auto& kept : lines) kept.clear();
  std::span<qv::scan::LiteralCount> whole = qv::scan::ScanBlock(set, space, bytes, numbers, &every);
  Require(std::equal(whole.begin(), whole.end(), want.begin(), want.end()));
  Require(lines == want_lines);
  return 0;
}
