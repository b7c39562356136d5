// The diagnose report's text in every language: the headline, each problem
// with its days, live result and remedy, and the region's paths. Pure functions of the result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/language.h"
#include "diagnose/diagnose.h"

namespace qv {

// The line that sums the run up: how many problems, how many fail now, the
// region and how it was chosen; then a warning where the logs are stale, and a
// line for other regions the logs name.
std::string DiagnoseHeadline(const diagnose::DiagnoseResult& result, Language language);

// The kinds of error lines qv does not know that the section below lists:
// the largest, and with -v more of them, each with its example line.
inline constexpr size_t kShownUnknownKinds = 5;
inline constexpr size_t kShownUnknownKindsVerbose = 20;

// One problem: a blank line, its verdict and days, what its endpoints do now,
// and the remedy with its link; verbose adds each day's first position and
// every attempt of every test (the same words in every language).
std::string ProblemText(const diagnose::Problem& problem, bool verbose, Language language);

// One verdict of group as its short line reads, without indent or line feed.
std::string PathLine(const network::GroupResult& group, const network::GroupVerdict& verdict, Language language);

// After the known problems, the error lines qv does not know (check's
// report.unknown): a heading with their lines and kinds, what fell past the
// cap on kinds, the kShownUnknownKinds largest kinds (lines, days, last day,
// first position, template) and how many more; verbose adds each shown
// kind's example and, as detail lines, the next ones up to
// kShownUnknownKindsVerbose. Templates, examples and days are the logs' own
// bytes, quoted only where one would not show as itself. Empty without such lines.
std::string UnknownErrorsText(const diagnose::DiagnoseResult& result, bool verbose, Language language);

// The region's groups, one short line per group and port; verbose adds every test's attempts.
std::string RegionPathsText(const network::NetworkResult& network, bool verbose, Language language);

// The verdict as documents spell it: "ongoing", "last_seen", "failing_now", "recovered", "not_probed".
std::string_view ProblemVerdictName(diagnose::Verdict verdict);

// The remedy that fits what fails now (a name that does not resolve, a
// refusal, silence, no route), else the problem's own solution.
std::string RemedyOf(const diagnose::Problem& problem, Language language);

// The problem's line as the report prints it (verdict, identifier, days), without its line feed.
std::string ProblemLine(const diagnose::Problem& problem, Language language);

// "synchronised", "not_synchronised", "unknown".
std::string_view ClockSyncName(diagnose::ClockSync sync);

}  // namespace qv
