/*
 * Reads recipes from an embedded YAML document and keeps the built-in ones in the global
 * RecipeArray. That list is empty until InitRecipeArray has run, so the call must precede any
 * check. An empty document gives no recipes, while a root that is not a sequence throws.
 */
#include "inspect/recipes.h"

#include "recipe/recipe.h"
#include "document/yaml_document.h"

namespace qv::inspect {

RecipeList RecipeArray;

RecipeList ParseRecipes(const EmbeddedDocument& document) {
  return ParseDocument(document, [](const YAML::Node& root) {
    RecipeList recipes;
    if (root.IsNull()) return recipes;
    if (!root.IsSequence()) throw YAML::Exception(root.Mark(), "not a sequence");
    for (const auto& item : root) {
      if (!item.IsMap()) throw YAML::Exception(item.Mark(), "recipe is not a mapping");
      // The values are positional and must follow the order of Recipe's members.
      recipes.push_back({TextField(item, "identifier"), TextField(item, "sourcetype"),
                         TextField(item, "solution"), TextField(item, "doclink"),
                         TextField(item, "type")});
    }
    return recipes;
  });
}

void InitRecipeArray() { RecipeArray = ParseRecipes(recipe::Recipe); }

}  // namespace qv::inspect
