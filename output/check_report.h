// The check report's text from what the check action found: the located
// line, a heading per day and a line per finding, or the one message an outcome prints.
#pragma once

#include <string>
#include <string_view>

#include "check/check.h"
#include "check/walk.h"
#include "common/language.h"
#include "kinds/kinds.h"

namespace qv {

// How a line holds what it takes from the logs and their names (an address,
// a day, the log directory): kShown for a terminal, the whole field quoted as
// QuoteIfUnprintable quotes it where a byte of it would not show as itself;
// kRaw as its bytes are, for a document that escapes them itself.
enum class FieldForm { kShown, kRaw };

// The line that names the log directory once it is settled, the directory shown.
std::string LocatedLine(const check::CheckResult& result, Language language);

// The text printed for an outcome that is no list of findings, exactly; empty
// for kProblemsFound and kError.
std::string CheckMessage(const check::CheckResult& result, Language language, FieldForm form);

// The report's lines for one day's findings in language, each field shown: its heading (none
// in the single-file layout), a line per finding. verbose adds under each finding its tally, as
// a line that starts with two spaces (the same words in every language).
std::string FormatDay(const check::DailyDiagnosis& day, std::string_view agent_path, bool single_file,
                      Language language, bool verbose = false);

// The words -v gives a tally in every report and language: "1 line in 1
// file", "17 lines in 3 files".
std::string TallyText(int64_t lines, int64_t files);

// Where a problem was first seen, as -v gives it: "first at
// 2023-05-17/agent.1.log:5512", the file quoted if it would break the line.
std::string FirstAtText(std::string_view file, int64_t line);

// Where a line stands, as -v gives positions: "2023-05-17/a.log:12", the file
// (which the walk names under the log directory) quoted if it would break the
// line; the file alone where lines were not numbered.
std::string PlaceText(const kinds::Place& place);

// One finding's line in language: its identifier, solution and link, for a
// network problem with the remote address its line names.
std::string FindingLine(const check::Diagnosis& diagnosis, Language language, FieldForm form);

// What -v adds for a network problem's addresses: "; 2 addresses: https://a…,
// https://b…" (each quoted if it would break the line), or "; more than 32
// addresses, the first 32: …"; empty when no line named one.
std::string AddressesText(const check::DistinctAddresses& addresses);

}  // namespace qv
