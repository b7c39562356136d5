#include "check/recipes.h"

#include "recipe/recipe.h"
#include "document/yaml_document.h"

namespace qv::check {

RecipeList RecipeArray;

namespace {

RecipeType TypeField(const YAML::Node& item) {
  std::string text = TextField(item, "type");
  for (RecipeType type : {RecipeType::kNetwork, RecipeType::kSource}) {
    if (text == RecipeTypeName(type)) return type;
  }
  throw YAML::Exception(item.Mark(), "recipe type \"" + text + "\" is neither network nor source");
}

}  // namespace

std::string_view RecipeTypeName(RecipeType type) {
  return type == RecipeType::kNetwork ? "network" : "source";
}

RecipeList ParseRecipes(const EmbeddedDocument& document) {
  return ParseDocument(document, [](const YAML::Node& root) {
    RecipeList recipes;
    if (root.IsNull()) return recipes;
    if (!root.IsSequence()) throw YAML::Exception(root.Mark(), "not a sequence");
    for (const auto& item : root) {
      if (!item.IsMap()) throw YAML::Exception(item.Mark(), "recipe is not a mapping");
      recipes.push_back({TextField(item, "identifier"), TextField(item, "sourcetype"),
                         TextField(item, "solution"), TextField(item, "doclink"),
                         TypeField(item), TextField(item, "solution_en")});
      if (recipes.back().SolutionEn.empty()) throw YAML::Exception(item.Mark(), "recipe has no solution_en");
    }
    return recipes;
  });
}

void InitRecipeArray() { RecipeArray = ParseRecipes(recipe::Recipe); }

}  // namespace qv::check
