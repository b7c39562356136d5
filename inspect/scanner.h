// The catalogue compiled once per check run into a streaming literal database,
// with the scratch space and the read buffer that every file scan reuses.
#pragma once

#include <hs/hs.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "inspect/grep_file.h"
#include "util/error.h"

namespace qv::inspect {

// Bytes read from a file at a time; measured fastest here (see bench/check.sh).
inline constexpr size_t kChunkSize = 64 * 1024;

struct Scanner {
  const RecipeList* recipes = nullptr;
  hs_database_t* database = nullptr;  // pattern id = recipe index; null for no recipes
  hs_scratch_t* scratch = nullptr;
  std::unique_ptr<char[]> buffer;     // kChunkSize bytes
};

// Whether identifier can be looked for as a literal in raw log bytes: it is
// not empty, holds no line feed and does not end in a carriage return.
bool IsScannableIdentifier(std::string_view identifier);

// A Vectorscan call that did not succeed: findings would be lost silently, so
// the run ends as an internal error naming the call and its status.
InternalError VectorscanError(std::string_view call, hs_error_t status);

}  // namespace qv::inspect
