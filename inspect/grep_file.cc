/*
 * Scans one log file for all recipe identifiers at once and reports the recipes that occur.
 * MakeScanner compiles the identifiers in recipe order, grepFile opens and scans a file with them,
 * and ToFileDiagnosis turns the counts back into recipes. What ties these together is the index:
 * count r belongs to recipe r, so neither list may be filtered or reordered alone.
 */
#include "inspect/grep_file.h"

#include "scan/fd_scan.h"
#include "util/error.h"
#include "util/regular_file.h"

namespace qv::inspect {
namespace {

std::vector<std::string_view> Identifiers(const RecipeList& recipes) {
  std::vector<std::string_view> identifiers;
  for (const Recipe& recipe : recipes) {
    // Rejecting the whole list here makes a recipe that could never match show up as an error
    // instead of staying silent.
    if (!scan::IsScannableLiteral(recipe.Identifier)) {
      throw InternalError("recipe identifier cannot match a log line: \"" + recipe.Identifier + "\"");
    }
    identifiers.push_back(recipe.Identifier);
  }
  return identifiers;
}

}  // namespace

Scanner MakeScanner(const RecipeList& recipes) {
  return Scanner{recipes, scan::LiteralSet("recipe identifiers", Identifiers(recipes))};
}

FileDiagnosis ToFileDiagnosis(const Scanner& scanner, std::span<scan::LiteralCount> counts) {
  FileDiagnosis result;
  for (size_t r = 0; r < counts.size(); ++r) {
    if (counts[r].lines == 0) continue;
    // The line is moved out of counts, which must not be read for its text afterwards.
    result.diagInfo.push_back(Diagnosis{std::move(counts[r].first_line), scanner.recipes[r], counts[r].lines,
                                        counts[r].first_line_number});
  }
  return result;
}

std::string PathOf(const LogFile& file) {
  if (file.dir_path.empty()) return file.name;
  std::string path(file.dir_path);
  return path.append("/").append(file.name);
}

FileScan grepFile(const Scanner& scanner, scan::ScanSpace& space, const LogFile& file,
                  scan::LineNumbers numbers) {
  OpenedFile opened = OpenRegularFile(file.dir_fd, file.name, file.type);
  if (opened.error != 0) throw OpError("open", PathOf(file), opened.error);
  // No error and no descriptor means there is nothing to scan, which gives an empty result rather
  // than a failure.
  if (!opened.fd) return {};
  scan::FdScan scanned = scan::ScanFd(scanner.identifiers, space, opened.fd.get(), numbers, opened.size);
  FileScan result;
  // A read error does not discard the findings: lines counted before it still go into the
  // diagnosis.
  if (scanned.read_error != 0) result.read_error = ReadFailure{PathOf(file), ErrnoText(scanned.read_error)};
  FileDiagnosis diagnosis = ToFileDiagnosis(scanner, scanned.counts);
  if (diagnosis.diagInfo.empty()) return result;
  diagnosis.file = PathOf(file);
  result.diagnosis = std::move(diagnosis);
  return result;
}

FileScan grepFile(const Scanner& scanner, scan::ScanSpace& space, const std::string& file,
                  scan::LineNumbers numbers) {
  // With an empty dir_path, PathOf reports the path just as the caller gave it.
  return grepFile(scanner, space, LogFile{AT_FDCWD, {}, file.c_str(), DT_UNKNOWN}, numbers);
}

}  // namespace qv::inspect
