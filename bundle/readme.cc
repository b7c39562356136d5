/*
 * Builds the README as one string, appending sections in a fixed order: files, gaps, log excerpts,
 * redaction, options, review steps. The facts arrive already gathered, and nothing here masks or
 * redacts, so member descriptions, gaps and option values must be redacted before they are passed
 * in. The log bounds quoted in the text come from the constants in log_excerpts.h, so changing one
 * there changes the README with it.
 */
#include "bundle/readme.h"

namespace qv::bundle {

std::string ReadmeText(const ReadmeFacts& facts) {
  // QV_VERSION is joined to the literals around it at compile time, so it must be a macro for a
  // string literal.
  std::string text =
      "qv support bundle\n"
      "=================\n\n"
      "Made by qv " QV_VERSION " (quorvel) on this host for a support ticket. qv sent nothing anywhere:\n"
      "attach this archive yourself once you have reviewed it.\n\n"
      "Files\n-----\n"
      "README.txt  this file\n";
  for (const auto& [name, what] : facts.members) text += name + "  " + what + "\n";
  text += "\nWhat this bundle lacks\n----------------------\n";
  // With gaps present this line is skipped and the loop prints them one per line; the heading
  // stands either way.
  if (facts.gaps.empty()) text += "nothing: every part was gathered.\n";
  for (const std::string& gap : facts.gaps) text += gap + "\n";
  // A null logs drops this whole section. The pointer is only borrowed for the call.
  if (facts.logs != nullptr) {
    const LogExcerpts& logs = *facts.logs;
    text += "\nLog excerpts\n------------\n";
    text += "For each known problem, per day: its first and its last line, with " + std::to_string(kContextLines) +
            " lines before and after each; the last " + std::to_string(kTailLines) +
            " lines of each file of the newest day; the first line of the " + std::to_string(kUnknownKinds) +
            " largest kinds of error lines qv does not know, where qv grouped them.\n";
    text += "Log bytes are kept as they are (invalid UTF-8 and binary included); lines over " +
            std::to_string(kMaxExcerptLine) + " bytes are cut, and say so.\n";
    // kMaxLogBytes is 8 << 20, so the bound prints as 8388608.
    text += std::to_string(logs.excerpts.size()) + " excerpts, " + std::to_string(logs.bytes) + " bytes (at most " +
            std::to_string(kMaxLogBytes) + ").\n";
    text += "Left out, past the bounds: " + std::to_string(logs.left_out) + " excerpts. Lines cut: " +
            std::to_string(logs.lines_cut) + ". Lines no longer where the check saw them: " +
            std::to_string(logs.not_found) + ".\n";
  }
  text += "\nRedaction\n---------\n"
          "Every file was redacted before it was written, with one set of rules for the whole archive: the same\n"
          "original has the same pseudonym in every file. Secrets are masked; private addresses, host names (this\n"
          "host's included), user names and e-mail addresses are replaced by pseudonyms. The service's own\n"
          "endpoints, loopback and the documentation ranges are kept.\n"
          "Rule, how often it fired, and one replacement it made:\n";
  // Rules that never fired are listed too: one with count 0 prints its name and ": 0", without an
  // example.
  for (const redact::RuleUse& use : facts.uses) {
    text += "  " + use.rule + ": " + std::to_string(use.count);
    if (use.count > 0 && !use.example.empty()) text += " (e.g. " + use.example + ")";
    text += "\n";
  }
  text += "The map from each pseudonym back to its original is NOT in this archive: it was written beside it,\n"
          "as " + facts.map_name + " (readable by its owner only), so that you can read support's answers.\n"
          "Do not send the map.\n";
  text += "\nOptions of the run\n------------------\nqv -a bundle";
  for (const auto& [name, value] : facts.options) {
    // An empty value drops the option's name as well: {"-x", "1"} and {"-y", ""} give "qv -a
    // bundle -x 1".
    if (!value.empty()) text += " " + name + " " + value;
  }
  text += "\n";
  text += "\nHow to review\n-------------\n"
          "1. Unpack it: tar -xzf <archive>; every file is text (the .json files are UTF-8 JSON).\n"
          "2. Search every file for what must not leave this host: names of hosts, users, customers, keys:\n"
          "   grep -rn -e WORD .\n"
          "3. Where something slipped through, delete or edit that file and pack the rest again, or tell support\n"
          "   what you removed.\n";
  return text;
}

}  // namespace qv::bundle
