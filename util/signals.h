// Ending by SIGINT, SIGTERM, SIGHUP or SIGPIPE: every child still running is
// killed and reaped first, a temporary file removed, a status line taken off
// the terminal, then the process ends by that signal, as its caller expects.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace qv {

// Installs the handler for the four signals, except those the caller set to
// be ignored (nohup, a background job, SIGPIPE for a write to fail with EPIPE
// instead): they stay ignored. SIGXFSZ is ignored: a write past the file size
// limit (ulimit -f) fails with EFBIG, a write error like any other, instead of
// ending qv with half a file.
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

// The temporary file a termination removes: name, in the directory open as
// dir_fd, which stays open until ForgetTemporaryFile. One at a time; name
// holds no slash and at most NAME_MAX bytes. Both calls are made with
// termination deferred, so that the handler never sees a name half set.
void RemoveOnTermination(int dir_fd, const char* name);
void ForgetTemporaryFile();

// The children a termination kills and reaps. TrackChild is false when the
// list is full; each call must be made with termination deferred.
bool TrackChild(pid_t pid);
void UntrackChild(pid_t pid);

}  // namespace qv
