#include "inspect/grep_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "scan/stream_scan.h"
#include "util/error.h"
#include "util/unique_fd.h"

namespace qv::inspect {
namespace {

std::vector<std::string_view> Identifiers(const RecipeList& recipes) {
  std::vector<std::string_view> identifiers;
  for (const Recipe& recipe : recipes) {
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

FileDiagnosis ToFileDiagnosis(const Scanner& scanner, std::vector<scan::LiteralCount> counts) {
  FileDiagnosis result;
  for (size_t r = 0; r < counts.size(); ++r) {
    if (counts[r].lines == 0) continue;
    result.diagInfo.push_back(Diagnosis{std::move(counts[r].first_line), scanner.recipes[r], counts[r].lines,
                                        counts[r].first_line_number});
  }
  return result;
}

FileScan grepFile(const Scanner& scanner, scan::ScanSpace& space, const std::string& file,
                  scan::LineNumbers numbers) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) throw OpError("open", file, errno);
  // A FIFO would block and a device might never end; a directory holds no lines.
  if (!S_ISREG(st.st_mode)) return {};
  UniqueFd fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw OpError("open", file, errno);
  posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  scan::FdScan scanned = scan::ScanFd(scanner.identifiers, space, fd.get(), numbers);
  FileScan result;
  if (scanned.read_error != 0) result.read_error = ReadFailure{file, ErrnoText(scanned.read_error)};
  FileDiagnosis diagnosis = ToFileDiagnosis(scanner, std::move(scanned.counts));
  if (diagnosis.diagInfo.empty()) return result;
  diagnosis.file = file;
  result.diagnosis = std::move(diagnosis);
  return result;
}

}  // namespace qv::inspect
