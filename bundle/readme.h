// The bundle's README.txt, its first member: what each file is, what the run
// could not gather and why, the rules applied and how often each fired, qv's
// version, the options of the run, and how to review before sending.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bundle/log_excerpts.h"
#include "redact/redactor.h"

namespace qv::bundle {

struct ReadmeFacts {
  std::vector<std::pair<std::string, std::string>> members;  // every other member and what it is, in order
  std::vector<std::pair<std::string, std::string>> options;  // as given, secrets masked, redacted
  std::vector<std::string> gaps;  // what the bundle lacks and why, one sentence each, redacted
  const LogExcerpts* logs = nullptr;
  std::vector<redact::RuleUse> uses;
  std::string map_name;  // the map's file name, beside the archive
};

std::string ReadmeText(const ReadmeFacts& facts);

}  // namespace qv::bundle
