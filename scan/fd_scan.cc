#include "scan/fd_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "scan/block_scan.h"
#include "scan/stream_scan.h"
#include "util/eintr.h"

namespace qv::scan {
namespace {

ssize_t ReadSome(int fd, std::span<char> buffer) {
  return RetryOnEintr([&] { return read(fd, buffer.data(), buffer.size()); });
}

// Streams the rest of fd after its first bytes; the counts land in space.
FdScan StreamRest(const LiteralSet& set, ScanSpace& space, int fd, LineNumbers numbers, std::string_view first,
                  const EveryLine* every, const ReadHook& on_read) {
  StreamScan scan(set, space, numbers, every);
  scan.Feed(first);
  std::span<char> buffer = space.buffer();
  int read_error = 0;
  for (;;) {
    ssize_t got = ReadSome(fd, buffer);
    if (got < 0) read_error = errno;
    if (got <= 0) break;
    if (on_read) on_read(static_cast<size_t>(got));
    scan.Feed({buffer.data(), static_cast<size_t>(got)});
  }
  return {scan.Finish(), read_error};
}

}  // namespace

FdScan ScanFd(const LiteralSet& set, ScanSpace& space, int fd, LineNumbers numbers, uint64_t size,
              const EveryLine* every, const ReadHook& on_read) {
  std::span<char> buffer = space.buffer();
  bool fits = size <= buffer.size();
  // Read-ahead for a file read in many chunks; one read needs no hint.
  if (!fits && size != kUnknownSize) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  ssize_t got = ReadSome(fd, buffer);
  if (got < 0) {
    int error = errno;
    space.tally().BeginStream(numbers, every);
    return {space.counts(), error};
  }
  if (on_read && got > 0) on_read(static_cast<size_t>(got));
  std::string_view first(buffer.data(), static_cast<size_t>(got));
  // All it held when opened, and no more since: the end, without a read to find it.
  if (got == 0 || (fits && static_cast<uint64_t>(got) == size)) return {ScanBlock(set, space, first, numbers, every), 0};
  return StreamRest(set, space, fd, numbers, first, every, on_read);
}

}  // namespace qv::scan
