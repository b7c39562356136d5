// A file replaced whole or not at all, so that a reader polling it (a
// collector scraping a directory) never sees half of it or none.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Writes text to path through a temporary file beside it (in path's
// directory, which must exist), flushed to disk, readable by every user, and
// renamed over path. Throws WriteError naming path when any step fails: path
// is then as it was, and no temporary file is left.
void ReplaceFile(const std::string& path, std::string_view text);

}  // namespace qv
