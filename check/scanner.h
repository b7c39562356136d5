// The catalogue compiled for matching, once per check run: the literal set
// every file is scanned with, and which recipes want each line's address.
#pragma once

#include <vector>

#include "check/recipes.h"
#include "scan/literal_set.h"

namespace qv::check {

// recipes must outlive it and the findings it makes, which point into them.
// Its identifiers are the literal set's first literals, in catalogue order;
// the error forms (kinds/error_forms) follow them, from recipes.size() on.
struct Scanner {
  const RecipeList& recipes;
  scan::LiteralSet identifiers;
  std::vector<bool> network;  // per recipe: a network problem, whose every line's address is wanted
  // Every unknown error line's place is kept (-v), not only each kind's first.
  bool keep_places = false;
};

// Compiles recipes. An identifier no log line can hold, or one Vectorscan
// refuses, throws InternalError: the catalogue is a defect of the build.
Scanner MakeScanner(const RecipeList& recipes);

}  // namespace qv::check
