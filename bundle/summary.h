// What the bundle action prints once the archive is written: its path and
// size, and the review summary (which rules fired how often); verbose lists
// every rule with its count and one replacement it made, never an original.
#pragma once

#include <string>

#include "bundle/bundle.h"

namespace qv::bundle {

std::string SummaryText(const BundleResult& result, bool verbose);

}  // namespace qv::bundle
