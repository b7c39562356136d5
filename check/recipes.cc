#include "check/recipes.h"

#include <algorithm>
#include <set>

#include "recipe/recipe.h"
#include "document/yaml_document.h"

namespace qv::check {

namespace {

RecipeType TypeField(const YAML::Node& item) {
  std::string text = TextField(item, "type");
  for (RecipeType type : {RecipeType::kNetwork, RecipeType::kSource}) {
    if (text == RecipeTypeName(type)) return type;
  }
  throw YAML::Exception(item.Mark(), "recipe type \"" + text + "\" is neither network nor source");
}

// The recipe's key, checked: one a label or a JSON member can hold as it is.
std::string KeyField(const YAML::Node& item, std::set<std::string>& taken) {
  std::string key = TextField(item, "key");
  bool well_formed = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!well_formed) throw YAML::Exception(item.Mark(), "recipe key \"" + key + "\" is not [a-z0-9_]+");
  if (!taken.insert(key).second) throw YAML::Exception(item.Mark(), "recipe key \"" + key + "\" is not unique");
  return key;
}

}  // namespace

std::string_view RecipeTypeName(RecipeType type) {
  return type == RecipeType::kNetwork ? "network" : "source";
}

RecipeList ParseRecipes(const EmbeddedDocument& document) {
  return ParseDocument(document, [](const YAML::Node& root) {
    RecipeList recipes;
    std::set<std::string> keys;
    if (root.IsNull()) return recipes;
    if (!root.IsSequence()) throw YAML::Exception(root.Mark(), "not a sequence");
    for (const auto& item : root) {
      if (!item.IsMap()) throw YAML::Exception(item.Mark(), "recipe is not a mapping");
      recipes.push_back({TextField(item, "identifier"), TextField(item, "sourcetype"),
                         TextField(item, "solution"), TextField(item, "doclink"),
                         TypeField(item), TextField(item, "solution_en"), KeyField(item, keys)});
      if (recipes.back().SolutionEn.empty()) throw YAML::Exception(item.Mark(), "recipe has no solution_en");
    }
    return recipes;
  });
}

RecipeList LoadRecipeArray() { return ParseRecipes(recipe::Recipe); }

}  // namespace qv::check
