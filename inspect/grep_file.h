// The scan of one log file against the catalogue: which recipes occur in it,
// with the first line that carried each, in bounded memory whatever the size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/recipes.h"

namespace qv::inspect {

// One finding: a recipe whose identifier occurs in the file.
struct Diagnosis {
  std::string content;  // first line holding the identifier, no line end; at most 65,536 bytes
  Recipe recipe;
  int64_t count = 0;    // lines holding the identifier
};

// The findings of one file: at most one per recipe, in catalogue order.
struct FileDiagnosis {
  std::vector<Diagnosis> diagInfo;
  std::string file;  // the path as opened
};

// The catalogue compiled for matching; built once per check run.
struct Scanner;
struct ScannerDeleter {
  void operator()(Scanner* scanner) const;
};
using ScannerPtr = std::unique_ptr<Scanner, ScannerDeleter>;

// Compiles recipes (kept by reference: they must outlive the scanner).
ScannerPtr MakeScanner(const RecipeList& recipes);

// Scans the file at path. None when it holds no identifier, or when it is not
// a regular file or directory (a FIFO, socket or device is never opened).
// A path that cannot be opened throws FatalError("open PATH: cause").
std::optional<FileDiagnosis> grepFile(const Scanner& scanner, const std::string& file);

}  // namespace qv::inspect
