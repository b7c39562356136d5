#include "scan/fd_scan.h"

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
  return ScanAfterFirstRead(set, space, fd, ReadFirst(fd, space.buffer(), size), numbers, every, on_read);
}

FdScan ScanAfterFirstRead(const LiteralSet& set, ScanSpace& space, int fd, const FirstRead& first,
                          LineNumbers numbers, const EveryLine* every, const ReadHook& on_read) {
  if (first.error != 0) {
    space.tally().BeginStream(numbers, every);
    return {space.counts(), first.error};
  }
  if (on_read && first.got > 0) on_read(first.got);
  std::string_view bytes(space.buffer().data(), first.got);
  if (first.whole) return {ScanBlock(set, space, bytes, numbers, every), 0};
  return StreamRest(set, space, fd, numbers, bytes, every, on_read);
}

}  // namespace qv::scan
