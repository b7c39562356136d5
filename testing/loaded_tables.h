// The compiled-in catalogue and endpoint tables as qv's start-up loads them,
// for tests below cli/: each loaded once per test program and kept for its life.
#pragma once

#include "check/recipes.h"
#include "network/tables.h"

namespace qv::testing {

inline const check::RecipeList& LoadedCatalogue() {
  static const check::RecipeList catalogue = check::LoadRecipeArray();
  return catalogue;
}

inline const network::EndpointTables& LoadedEndpointTables() {
  static const network::EndpointTables tables = network::LoadEndpointTables();
  return tables;
}

}  // namespace qv::testing
