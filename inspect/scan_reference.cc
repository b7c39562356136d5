/*
 * Searches each line for every recipe's identifier, with one slot per recipe so that findings keep
 * catalogue order.
 */
#include "inspect/scan_reference.h"

#include <vector>

#include "util/lines.h"

namespace qv::inspect {

FileDiagnosis ScanLinesReference(const RecipeList& recipes, std::string_view bytes) {
  std::vector<Diagnosis> slots(recipes.size());
  ForEachLine(bytes, [&](std::string_view line) {
    for (size_t r = 0; r < recipes.size(); ++r) {
      if (line.find(recipes[r].Identifier) == std::string_view::npos) continue;
      // Content comes from the first matching line; later ones only count, and an identifier
      // repeated within a line counts once.
      if (slots[r].count++ == 0) slots[r].content = line.substr(0, kMaxContent);
    }
    return true;
  });
  FileDiagnosis result;
  for (size_t r = 0; r < recipes.size(); ++r) {
    if (slots[r].count == 0) continue;
    slots[r].recipe = recipes[r];
    result.diagInfo.push_back(std::move(slots[r]));
  }
  return result;
}

}  // namespace qv::inspect
