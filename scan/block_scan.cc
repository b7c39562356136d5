#include "scan/block_scan.h"

#include <climits>
#include <exception>
#include <string>

namespace qv::scan {

std::span<LiteralCount> ScanBlock(const LiteralSet& set, ScanSpace& space, std::string_view bytes,
                                  LineNumbers numbers, const EveryLine* every) {
  LineTally& tally = space.tally();
  tally.BeginStream(numbers, every);
  if (set.block_database() == nullptr || bytes.empty()) return tally.counts();
  if (bytes.size() > UINT_MAX) throw InternalError("log scan: a block of " + std::to_string(bytes.size()) + " bytes");
  tally.EnterWindow(bytes, true);
  hs_error_t status = hs_scan(set.block_database(), bytes.data(), static_cast<unsigned>(bytes.size()), 0,
                              space.scratch(), LineTally::OnMatch, &tally);
  tally.RethrowFailure();
  if (status != HS_SUCCESS) throw VectorscanError("hs_scan", status);
  tally.EndStream();
  return tally.counts();
}

}  // namespace qv::scan
