// Plain line-by-line matching of log bytes against the catalogue: the
// behaviour the fast scan must reproduce, kept simple enough to trust.
#pragma once

#include <cstddef>
#include <string_view>

#include "inspect/grep_file.h"

namespace qv::inspect {

// The most of a matching line kept as a finding's content.
inline constexpr size_t kMaxContent = 65536;

// The findings of bytes read as lines (LF ends a line, one CR before it is
// dropped, a last line without LF counts), in catalogue order; file left empty.
FileDiagnosis ScanLinesReference(const RecipeList& recipes, std::string_view bytes);

}  // namespace qv::inspect
