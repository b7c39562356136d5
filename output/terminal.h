// The terminal: report text for standard output, messages for standard error,
// and the status line redrawn in place. Anything written to standard error
// first flushes standard output, so the two interleave as written even when
// they share one pipe; every write to either first takes the status line off.
// A report that cannot be written is an error of the run, never a quiet loss.
#pragma once

#include <string_view>

namespace qv {

// Gives each of descriptors 0, 1 and 2 that is closed /dev/null, opened for
// reading: no socket or file qv opens can take its place, and writing to a
// closed standard output still fails (EBADF). Call first thing.
void HoldStandardDescriptors();

// Appends text to standard output (buffered until FlushOut or an Err call).
// Throws WriteError when a write it makes fails.
void Out(std::string_view text);

// Writes buffered standard output through to the file descriptor. Throws
// WriteError when this or any earlier write to standard output failed; once
// one has failed, standard output takes nothing more.
void FlushOut();

// Flushes standard output, then writes text to standard error. Never throws:
// a failed flush is kept for the next FlushOut to report.
void Err(std::string_view text);

// Draws text as the status line on standard error, over the one drawn before:
// the cursor stays on it. text must fit on one line of the terminal.
void ShowStatusLine(std::string_view text);

// Whether a status line stands on the terminal now.
bool StatusLineShown();

}  // namespace qv
