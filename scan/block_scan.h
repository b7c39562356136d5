// A stream held whole in memory, scanned in one block-mode call: per literal,
// the same lines, first line and number as StreamScan gives for the same bytes.
#pragma once

#include <span>
#include <string_view>

#include "scan/literal_count.h"
#include "scan/literal_set.h"

namespace qv::scan {

// Scans bytes (less than 4 GiB) for set's literals with space, which keeps the
// result: one count per literal, in the set's order, until space's next scan.
// every, if given, is handed each line of a chosen literal as StreamScan hands
// it. Allocates nothing but the lines it keeps. A failed Vectorscan call
// throws InternalError; running out of memory, std::bad_alloc.
std::span<LiteralCount> ScanBlock(const LiteralSet& set, ScanSpace& space, std::string_view bytes,
                                  LineNumbers numbers = LineNumbers::kSkip, const EveryLine* every = nullptr);

}  // namespace qv::scan
