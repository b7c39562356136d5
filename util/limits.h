// What the process may hold at once: its descriptor limit, raised at start, and
// the errors that mean qv itself is short of descriptors, processes or memory.
#pragma once

#include <chrono>

namespace qv {

// How long work short of a descriptor or process waits before it tries again,
// unless something of its own is freed first.
inline constexpr std::chrono::milliseconds kShortageRetry{10};

// Raises the soft limit on open descriptors to the hard limit, as Go's runtime
// does: a low soft limit is a shell's default, not a choice made for qv.
void RaiseDescriptorLimit();

// True when err says a descriptor, process or buffer could not be had for
// now (EMFILE, ENFILE, EAGAIN, ENOMEM, ENOBUFS): the work waits and tries
// again, and if it never could run, that is no answer about the host.
bool IsShortage(int err);

}  // namespace qv
