#include "inspect/grep_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "inspect/scan_reference.h"
#include "util/fatal.h"

namespace qv::inspect {

struct Scanner {
  const RecipeList* recipes;
};

void ScannerDeleter::operator()(Scanner* scanner) const { delete scanner; }

ScannerPtr MakeScanner(const RecipeList& recipes) { return ScannerPtr(new Scanner{&recipes}); }

std::optional<FileDiagnosis> grepFile(const Scanner& scanner, const std::string& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) throw OpError("open", file, errno);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw OpError("open", file, errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  FileDiagnosis result = ScanLinesReference(*scanner.recipes, bytes);
  if (result.diagInfo.empty()) return std::nullopt;
  result.file = file;
  return result;
}

}  // namespace qv::inspect
