// A file the run was asked to write, as root among hostile users: a regular
// file replaced whole or not at all, a device written through, nothing else.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Writes text to path by what stands there:
// - nothing, or a regular file: replaced through a temporary file beside it
//   (in its directory, which must exist), flushed to disk, of mode (by
//   default readable by every user), and renamed over it, so that a reader polling it (a collector
//   scraping a directory) never sees half of it or none;
// - a character device (/dev/null, a terminal): written in place, unbuffered;
// - a symbolic link: followed, and what it names taken by these rules, only
//   where the kernel's protected_symlinks would follow it (the link is the
//   effective user's, or its directory's owner's, or its directory is not
//   sticky and world-writable); a link in /proc names an open file, taken as
//   a device, or as the regular file it names where its text still names it;
// - anything else (a FIFO, a socket, a directory, a block device, a link not
//   followed) is refused: it is never opened.
// Throws WriteError naming path when a step fails or the kind is refused:
// what stands at path is then as it was, and no temporary file is left, also
// where a termination signal ends the run while it is written.
void WriteOutputFile(const std::string& path, std::string_view text, unsigned mode = 0644);

}  // namespace qv
