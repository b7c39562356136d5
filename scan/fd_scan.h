// What an open file holds, scanned for the literals of a set: in one
// block-mode call when it fits in one read, else chunk by chunk as a stream.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "scan/literal_count.h"
#include "scan/literal_set.h"
#include "util/regular_file.h"

namespace qv::scan {

// The file's size is not known: it is streamed.
inline constexpr uint64_t kUnknownSize = UINT64_MAX;

// What a scan of a descriptor found, up to where its reading stopped.
struct FdScan {
  std::span<LiteralCount> counts;  // one per literal of the set, in its order; kept by the space until its next scan
  int read_error = 0;              // errno of the read that ended it early; 0 at the end
};

// Told the size of each chunk as it is read: what a progress display counts.
using ReadHook = std::function<void(size_t)>;

// Scans what fd holds from where it stands to its end, read into space's
// buffer; a read error ends the scan there, and the counts so far stand.
// size is what the file held when opened: one that fits in the buffer and
// reads whole at once is scanned as a block, with nothing allocated unless a
// literal is found; any other is read on to its end, however it grew or
// shrank, as a stream, which allocates Vectorscan's stream state besides.
// every, if given, is handed each line of its chosen literals; on_read, if
// set, hears of every chunk read before it is matched.
FdScan ScanFd(const LiteralSet& set, ScanSpace& space, int fd, LineNumbers numbers = LineNumbers::kSkip,
              uint64_t size = kUnknownSize, const EveryLine* every = nullptr, const ReadHook& on_read = {});

// ScanFd after its first read, taken into space's buffer by whoever opened fd
// (ReadFirst, OpenAndRead): scans those bytes, and unless they are the whole
// file, what fd holds from where it stands to its end.
FdScan ScanAfterFirstRead(const LiteralSet& set, ScanSpace& space, int fd, const FirstRead& first,
                          LineNumbers numbers = LineNumbers::kSkip, const EveryLine* every = nullptr,
                          const ReadHook& on_read = {});

}  // namespace qv::scan
