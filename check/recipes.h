// The catalogue of known problems, loaded at start-up from the compiled-in
// document, in document order, into a value its owner hands down; read-only once loaded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/language.h"
#include "util/embedded_document.h"
#include "util/error.h"

namespace qv::check {

// What a recipe's message is about: a request over the network (the finding
// names the remote address the line gives) or the backup source itself.
enum class RecipeType { kNetwork, kSource };

// "network" or "source", as the catalogue and the JSON report spell it.
std::string_view RecipeTypeName(RecipeType type);

struct Recipe {
  std::string Identifier;  // the exact bytes to look for in a log line
  std::string SourceType;  // "file", "db" or empty; nothing filters on it
  std::string Solution;
  std::string DocLink;
  RecipeType Type = RecipeType::kSource;
  std::string SolutionEn;  // Solution in English
  std::string Key;         // short and stable ([a-z0-9_]+, one per recipe): what documents and metrics name it by
};

// The loaded catalogue, which start-up keeps as RecipeArray and hands down.
using RecipeList = std::vector<Recipe>;

// The recipe's solution in language.
inline const std::string& SolutionIn(const Recipe& recipe, Language language) {
  return language == Language::kEn ? recipe.SolutionEn : recipe.Solution;
}

// Parses a catalogue document; throws InternalError naming it on failure, a
// type other than "network" or "source" included. A recipe without its
// English solution is a defect too: a report in English would fall silent on
// it; so is a key that is missing, not [a-z0-9_]+, or another recipe's, as
// what monitors a fleet counts problems by it.
RecipeList ParseRecipes(const EmbeddedDocument& document);

// The compiled-in catalogue, parsed; throws InternalError on a defect.
RecipeList LoadRecipeArray();

}  // namespace qv::check
