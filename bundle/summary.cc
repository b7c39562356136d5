/*
 * Formats a finished bundle's result as lines of text and returns them; printing is left to the
 * caller.
 */
#include "bundle/summary.h"

namespace qv::bundle {

std::string SummaryText(const BundleResult& result, bool verbose) {
  std::string text = "qv: bundle written: " + result.path + " (" + std::to_string(result.size) + " bytes, " +
                     std::to_string(result.members.size()) + " files)\n";
  std::string fired;
  for (const redact::RuleUse& use : result.uses) {
    // Rules that never fired stay out of this line; if that leaves fired empty, the text says
    // nothing matched.
    if (use.count == 0) continue;
    fired += (fired.empty() ? "" : ", ") + use.rule + " " + std::to_string(use.count);
  }
  text += "redacted: " + (fired.empty() ? std::string("nothing matched a rule") : fired) + "\n";
  if (verbose) {
    // Unlike the line above, this lists rules with count 0 too, without an example.
    for (const redact::RuleUse& use : result.uses) {
      text += "  " + use.rule + ": " + std::to_string(use.count);
      if (use.count > 0 && !use.example.empty()) text += ", e.g. " + use.example;
      text += "\n";
    }
  }
  text += "map back to the originals (keep it, do not send it): " + result.map_path + "\n";
  text += "review the archive before you attach it (README.txt says how); qv sent nothing.\n";
  return text;
}

}  // namespace qv::bundle
