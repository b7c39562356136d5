// Ending by SIGINT, SIGTERM, SIGHUP or SIGPIPE: every child still running is
// killed and reaped first, a status line is taken off the terminal, then the
// process ends by that signal, as its caller expects.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace qv {

// Installs the handler for the four signals, except those the caller set to
// be ignored (nohup, a background job, SIGPIPE for a write to fail with EPIPE
// instead): they stay ignored.
void InstallTerminationHandlers();

// While one lives, the four signals wait: a child is never started or reaped
// without the list of children knowing it.
class TerminationDeferred {
 public:
  TerminationDeferred();
  ~TerminationDeferred();
  TerminationDeferred(const TerminationDeferred&) = delete;
  TerminationDeferred& operator=(const TerminationDeferred&) = delete;

 private:
  sigset_t previous_;
};

// Whether a status line stands on the terminal of standard error, drawn with
// the cursor on it: a termination erases it ("\r\x1b[K"), so that the shell's
// prompt does not land after it. The terminal (output/terminal) sets it before
// it draws the line and clears it after it takes the line off.
void SetStatusLineShown(bool shown);

// What takes such a line off: back to the line's start, then erase to its end.
inline constexpr char kEraseStatusLine[] = "\r\x1b[K";

// The children a termination kills and reaps. TrackChild is false when the
// list is full; each call must be made with termination deferred.
bool TrackChild(pid_t pid);
void UntrackChild(pid_t pid);

}  // namespace qv
