#include "inspect/recipes.h"

#include <yaml-cpp/yaml.h>

#include "endpoints/region_info.h"
#include "recipe/recipe.h"

namespace qv::inspect {

RecipeList RecipeArray;

namespace {

std::string Field(const YAML::Node& item, const char* key) {
  YAML::Node value = item[key];
  if (!value || value.IsNull()) return "";
  return value.as<std::string>();
}

}  // namespace

RecipeList ParseRecipes(std::string_view what, std::string_view document) {
  try {
    YAML::Node root = YAML::Load(std::string(document));
    RecipeList recipes;
    if (root.IsNull()) return recipes;
    if (!root.IsSequence()) throw YAML::Exception(YAML::Mark::null_mark(), "not a sequence");
    for (const auto& item : root) {
      if (!item.IsMap()) throw YAML::Exception(item.Mark(), "recipe is not a mapping");
      recipes.push_back({Field(item, "identifier"), Field(item, "sourcetype"),
                         Field(item, "solution"), Field(item, "doclink"), Field(item, "type")});
    }
    return recipes;
  } catch (const YAML::Exception& e) {
    throw InternalError{std::string(what) + ": " + e.what()};
  }
}

void InitRecipeArray() { RecipeArray = ParseRecipes("recipe/recipe.yaml", recipe::Recipe); }

}  // namespace qv::inspect
