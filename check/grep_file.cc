#include "check/grep_file.h"

#include <span>
#include <utility>
#include <vector>

#include "kinds/error_forms.h"
#include "util/error.h"
#include "util/regular_file.h"

namespace qv::check {
namespace {

// What every line of one network problem in a file names, gathered where
// details are wanted.
struct LineDetails {
  DistinctAddresses addresses;
  NamedEndpoints endpoints;
};

// The findings of per-identifier counts (in catalogue order), file left
// empty; of each first line found only its address is taken. details, if
// given, per identifier too.
FileDiagnosis ToFileDiagnosis(const Scanner& scanner, std::span<scan::LiteralCount> counts,
                              std::vector<LineDetails> details) {
  FileDiagnosis result;
  for (size_t r = 0; r < scanner.recipes.size(); ++r) {
    if (counts[r].lines == 0) continue;
    Diagnosis& diagnosis = result.diagInfo.emplace_back();
    diagnosis.recipe = &scanner.recipes[r];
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

}  // namespace

std::string PathOf(const LogFile& file) {
  // Without this a bare agent.log would become /agent.log.
  if (file.dir_path.empty()) return file.name;
  std::string path(file.dir_path);
  return path.append("/").append(file.name);
}

OpenedLog OpenLog(const LogFile& file, scan::ScanSpace& space) {
  OpenedAndRead opened = OpenAndRead(file.dir_fd, file.name, file.type, space.buffer(), file.short_read_ends);
  if (opened.file.gone && file.listed) return {{}, 0, {}, {{}, ReadFailure{PathOf(file), "", true}, {}}};
  if (opened.file.error != 0) throw OpError("open", PathOf(file), opened.file.error);
  return {std::move(opened.file.fd), opened.file.size, opened.first, {}};
}

FileScan grepFile(const Scanner& scanner, scan::ScanSpace& space, const LogFile& file, OpenedLog&& opened,
                  scan::LineNumbers numbers, const scan::ReadHook& on_read) {
  const UniqueFd fd = std::move(opened.fd);  // closed however the scan ends
  if (!fd) return std::move(opened.scanned);
  // Two endpoints failing on one day must not read as one: where details are
  // wanted, every line of a network problem is looked at, and only its address
  // and the endpoints it names kept. The list is made on the first such line:
  // a clean file allocates nothing.
  std::vector<LineDetails> gathered;
  static const std::vector<bool> kNoneChosen;
  bool details = numbers == scan::LineNumbers::kCount;
  FileScan result;
  // The lines an error form marks and no identifier is on; made on the first,
  // so that a clean file allocates nothing.
  scan::EveryLine every{details ? scanner.network : kNoneChosen,
                        [&](size_t r, std::string_view line) {
                          if (gathered.empty()) gathered.resize(scanner.recipes.size());
                          AddAddress(gathered[r].addresses, RemoteAddress(line));
                          AddEndpoints(gathered[r].endpoints, line);
                        },
                        scanner.recipes.size(), [&](std::string_view line, int64_t number) {
                          if (!kinds::IsErrorLine(line)) return;
                          if (!result.unknown) result.unknown.emplace(FileUnknown{kinds::FileKinds(scanner.keep_places), PathOf(file)});
                          result.unknown->kinds.Add(line, number);
                        }};
  scan::FdScan scanned = scan::ScanAfterFirstRead(scanner.identifiers, space, fd.get(), opened.first, numbers, &every, on_read);
  if (scanned.read_error != 0) result.read_error = ReadFailure{PathOf(file), ErrnoText(scanned.read_error)};
  FileDiagnosis diagnosis = ToFileDiagnosis(scanner, scanned.counts, std::move(gathered));
  if (diagnosis.diagInfo.empty()) return result;
  diagnosis.file = PathOf(file);
  result.diagnosis = std::move(diagnosis);
  return result;
}

}  // namespace qv::check
