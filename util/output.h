// Report text for standard output, and messages for standard error.
// Anything written to standard error first flushes standard output, so the two
// interleave as written even when they share one pipe.
#pragma once

#include <string_view>

namespace qv {

// Appends text to standard output (buffered until FlushOut or an Err call).
void Out(std::string_view text);

// Writes buffered standard output through to the file descriptor.
void FlushOut();

// Flushes standard output, then writes text to standard error.
void Err(std::string_view text);

}  // namespace qv
