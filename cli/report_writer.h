// What one run found, as data, and the interface of the writers that render
// it: the text report (as produced) or one JSON document (at the end).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "inspect/check.h"
#include "inspect/language.h"
#include "inspect/network_result.h"

namespace qv {

// A network run stopped before its tests: the region is missing or not supported.
struct RegionError {
  enum class Kind { kMissing, kUnsupported };
  Kind kind = Kind::kMissing;
  std::string region;
  std::string text;  // the message, exactly as printed
};

// One run past option parsing: the action as given, the exit status it ends
// with, and what the action found (neither for an action qv does not know).
struct RunReport {
  std::string action;
  int status = 0;
  std::optional<inspect::CheckResult> check;
  std::optional<inspect::NetworkResult> network;
  std::optional<RegionError> region_error;
  std::optional<std::string> internal_error;  // status 2: what qv itself could not do
};

// Renders a run. The actions call the event methods as they go; Finish comes
// once, with the whole run and its status, after any line on standard error.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual void CheckLocated(const inspect::CheckResult&) {}
  virtual void NetworkStarted(const inspect::NetworkResult&) {}
  virtual void NetworkGroupDone(const inspect::GroupResult&) {}
  virtual void Finish(const RunReport& run) = 0;
};

// The text report in language, each piece as soon as it is known; verbose
// adds the detail lines of -v.
std::unique_ptr<ReportWriter> MakeTextWriter(bool verbose, inspect::Language language);

// One JSON document and a line feed, written when the run ends; its texts in language.
std::unique_ptr<ReportWriter> MakeJsonWriter(inspect::Language language);

}  // namespace qv
