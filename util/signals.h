// Ending by SIGINT, SIGTERM, SIGHUP or SIGPIPE: every child still running is
// killed and reaped first, a temporary file removed, the bytes that put the
// terminal right written, then the process ends by that signal, as its caller expects.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string_view>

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

// What a termination writes to standard error before the process ends: the
// bytes that undo what stands on the terminal (a line drawn with the cursor on
// it, which the shell's prompt would land after). Set before that is drawn,
// emptied after it is undone; text must stay valid while it is set (a
// constant, in practice); empty writes nothing.
void WriteOnTermination(std::string_view text);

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
