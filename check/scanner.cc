/*
 * Compiles the recipe list into a Scanner, refusing an unmatchable identifier before the literal
 * set is built.
 */
#include "check/scanner.h"

#include <string_view>

#include "kinds/error_forms.h"
#include "util/error.h"

namespace qv::check {
namespace {

std::vector<std::string_view> Identifiers(const RecipeList& recipes) {
  std::vector<std::string_view> identifiers;
  for (const Recipe& recipe : recipes) {
    if (!scan::IsScannableLiteral(recipe.Identifier)) {
      throw InternalError("recipe identifier cannot match a log line: \"" + recipe.Identifier + "\"");
    }
    identifiers.push_back(recipe.Identifier);
  }
  // With 3 recipes the first form is literal 3; pushed earlier, forms would shift the recipes'
  // indexes.
  for (std::string_view form : kinds::ErrorLiterals()) identifiers.push_back(form);
  return identifiers;
}

}  // namespace

Scanner MakeScanner(const RecipeList& recipes) {
  std::vector<bool> network;
  // Error forms get no flag, so only literal indexes below recipes.size() are valid here.
  for (const Recipe& recipe : recipes) network.push_back(recipe.Type == RecipeType::kNetwork);
  return Scanner{recipes, scan::LiteralSet("recipe identifiers", Identifiers(recipes)), std::move(network), false};
}

}  // namespace qv::check
