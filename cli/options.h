// qv's options: the declared set, the record parsing fills, and the usage text.
#pragma once

#include <string>
#include <string_view>

#include "cli/flag_set.h"

namespace qv {

struct Options {
  bool Help = false;
  std::string Action;      // "check", "network", "diagnose" or "bundle"; anything else does nothing
  std::string Region;
  std::string SourceType;  // "file", "vm", "db" or anything else
  std::string Location;
  // Accepted and stored; no action reads them.
  std::string AkId;
  std::string AkSecret;
  std::string Endpoint;
  std::string Bucket;
  // Adds, under each verdict and finding, the lines it rests on.
  bool Verbose = false;
  // The whole report as one JSON document on standard output, and nothing else there.
  bool Json = false;
  // The report's language as given: "zh" or "en"; anything else is refused.
  std::string Lang;
  // Where to write the run as Prometheus metrics as well; empty: nowhere.
  std::string Metrics;
  // bundle: where to write the archive; empty: a name of the time in the working directory.
  std::string Output;
};

// The actions -a names, compared exactly: "Check" is none of them.
enum class ActionKind { kCheck, kNetwork, kDiagnose, kBundle, kUnknown };
ActionKind ParseAction(std::string_view text);

// The options qv declares, in declaration order.
FlagSet DeclareOptions();

// The record for a successful parse.
Options ToOptions(const ParseResult& result);

// The banner followed by the option list.
std::string UsageText(const FlagSet& set);

}  // namespace qv
