#include "inspect/grep_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "inspect/scan_stream.h"
#include "util/error.h"

namespace qv::inspect {
namespace {

// Closes the descriptor on every way out, exceptions included.
struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

// Feeds the file's bytes to scan until its end; a read error ends it quietly.
void ReadInto(StreamScan& scan, int fd, char* buffer) {
  for (;;) {
    ssize_t got = read(fd, buffer, kChunkSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    FeedChunk(scan, {buffer, static_cast<size_t>(got)});
  }
}

}  // namespace

std::optional<FileDiagnosis> grepFile(const Scanner& scanner, const std::string& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) throw OpError("open", file, errno);
  // A FIFO would block and a device might never end; a directory holds no lines.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw OpError("open", file, errno);
  FdCloser closer{fd};
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  StreamScan scan = StartScan(scanner);
  ReadInto(scan, fd, scanner.buffer.get());
  FileDiagnosis result = FinishScan(scan);
  if (result.diagInfo.empty()) return std::nullopt;
  result.file = file;
  return result;
}

}  // namespace qv::inspect
