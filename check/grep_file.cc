/*
 * Searches one log file for the identifiers of all recipes at once and turns the hits into
 * diagnoses. MakeScanner prepares the search; grepFile then opens a file, scans it and hands the
 * counts to ToFileDiagnosis. A recipe's position in the list ties the steps together: identifiers,
 * network flags, counts and gathered details all share that index. Diagnoses point into the
 * scanner's recipes, so those must outlive them. A failed open generally throws, while a read
 * error is returned beside whatever was found.
 */
#include "check/grep_file.h"

#include "scan/fd_scan.h"
#include "util/error.h"
#include "util/regular_file.h"

namespace qv::check {
namespace {

// Keeps recipe order and skips none, because a literal's index is later used as its recipe's
// index. The views borrow the recipes' strings.
std::vector<std::string_view> Identifiers(const RecipeList& recipes) {
  std::vector<std::string_view> identifiers;
  for (const Recipe& recipe : recipes) {
    // Fails at setup, since such a recipe would otherwise just never be found.
    if (!scan::IsScannableLiteral(recipe.Identifier)) {
      throw InternalError("recipe identifier cannot match a log line: \"" + recipe.Identifier + "\"");
    }
    identifiers.push_back(recipe.Identifier);
  }
  return identifiers;
}

}  // namespace

Scanner MakeScanner(const RecipeList& recipes) {
  std::vector<bool> network;
  for (const Recipe& recipe : recipes) network.push_back(recipe.Type == RecipeType::kNetwork);
  return Scanner{recipes, scan::LiteralSet("recipe identifiers", Identifiers(recipes)), std::move(network)};
}

// Line counts of 0, 3 and 1 give two diagnoses, for recipes 1 and 2, in that order. details is
// either empty or has one entry per recipe.
FileDiagnosis ToFileDiagnosis(const Scanner& scanner, std::span<scan::LiteralCount> counts,
                              std::vector<LineDetails> details) {
  FileDiagnosis result;
  for (size_t r = 0; r < counts.size(); ++r) {
    if (counts[r].lines == 0) continue;
    Diagnosis& diagnosis = result.diagInfo.emplace_back();
    diagnosis.recipe = &scanner.recipes[r];
    // Taken from the first matching line only; the addresses of later lines come through details.
    if (diagnosis.recipe->Type == RecipeType::kNetwork) diagnosis.address = RemoteAddress(counts[r].first_line);
    diagnosis.count = counts[r].lines;
    diagnosis.line_number = counts[r].first_line_number;
    if (r < details.size()) {
      diagnosis.addresses = std::move(details[r].addresses);
      diagnosis.endpoints = std::move(details[r].endpoints);
    }
  }
  return result;
}

std::string PathOf(const LogFile& file) {
  // Without this a bare agent.log would become /agent.log.
  if (file.dir_path.empty()) return file.name;
  std::string path(file.dir_path);
  return path.append("/").append(file.name);
}

OpenedLog OpenLog(const LogFile& file) {
  OpenedFile opened = OpenRegularFile(file.dir_fd, file.name, file.type);
  // Must precede the error check: a listed file that has since vanished is reported in the result
  // instead of thrown, so it does not end the caller's run.
  if (opened.gone && file.listed) return {{}, 0, {{}, ReadFailure{PathOf(file), "", true}}};
  if (opened.error != 0) throw OpError("open", PathOf(file), opened.error);
  return {std::move(opened.fd), opened.size, {}};
}

FileScan ScanLog(const Scanner& scanner, scan::ScanSpace& space, const LogFile& file, const OpenedLog& opened,
                 scan::LineNumbers numbers, const scan::ReadHook& on_read) {
  // Two endpoints failing on one day must not read as one: where details are
  // wanted, every line of a network problem is looked at, and only its address
  // and the endpoints it names kept. The list is made on the first such line:
  // a clean file allocates nothing.
  std::vector<LineDetails> gathered;
  // The callback fills gathered by reference, so gathered may be moved away only after ScanFd
  // returns.
  scan::EveryLine every{scanner.network, [&](size_t r, std::string_view line) {
                          if (gathered.empty()) gathered.resize(scanner.recipes.size());
                          AddAddress(gathered[r].addresses, RemoteAddress(line));
                          AddEndpoints(gathered[r].endpoints, line);
                        }};
  bool details = numbers == scan::LineNumbers::kCount;
  scan::FdScan scanned = scan::ScanFd(scanner.identifiers, space, opened.fd.get(), numbers, opened.size,
                                      details ? &every : nullptr, on_read);
  FileScan result;
  // No early return: matches counted before the error still become a diagnosis.
  if (scanned.read_error != 0) result.read_error = ReadFailure{PathOf(file), ErrnoText(scanned.read_error)};
  FileDiagnosis diagnosis = ToFileDiagnosis(scanner, scanned.counts, std::move(gathered));
  if (diagnosis.diagInfo.empty()) return result;
  diagnosis.file = PathOf(file);
  result.diagnosis = std::move(diagnosis);
  return result;
}

FileScan grepFile(const Scanner& scanner, scan::ScanSpace& space, const LogFile& file,
                  scan::LineNumbers numbers, const scan::ReadHook& on_read) {
  OpenedLog opened = OpenLog(file);
  // Without a descriptor, the result already carries the failure.
  if (!opened.fd) return std::move(opened.scanned);
  // Reports zero before the first read, so the observer hears of the file once it is open.
  if (on_read) on_read(0);
  return ScanLog(scanner, space, file, opened, numbers, on_read);
}

FileScan grepFile(const Scanner& scanner, scan::ScanSpace& space, const std::string& file,
                  scan::LineNumbers numbers, const scan::ReadHook& on_read) {
  // With no directory path, messages show the name just as the caller gave it, and it is opened
  // relative to the working directory.
  return grepFile(scanner, space, LogFile{AT_FDCWD, {}, file.c_str(), DT_UNKNOWN}, numbers, on_read);
}

}  // namespace qv::check
