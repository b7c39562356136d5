#include "scan/testing/scan_lines.h"

#include <algorithm>

#include "util/lines.h"

namespace qv::scan::testing {

std::vector<LiteralCount> ScanLinesReference(const std::vector<std::string_view>& literals,
                                             std::string_view bytes) {
  std::vector<LiteralCount> counts(literals.size());
  ForEachLine(bytes, [&](std::string_view line) {
    for (size_t k = 0; k < literals.size(); ++k) {
      if (line.find(literals[k]) == std::string_view::npos) continue;
      if (counts[k].lines++ == 0) counts[k].first_line = line.substr(0, kMaxContent);
    }
    return true;
  });
  return counts;
}

std::vector<LiteralCount> ScanBytes(const LiteralSet& set, std::string_view bytes, size_t chunk_size) {
  chunk_size = std::max<size_t>(chunk_size, 1);
  ScanSpace space(set);
  StreamScan scan(set, space);
  for (size_t at = 0; at < bytes.size(); at += chunk_size) scan.Feed(bytes.substr(at, chunk_size));
  return scan.Finish();
}

}  // namespace qv::scan::testing
