#include "output/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/error.h"
#include "util/signals.h"
#include "util/write_all.h"

namespace qv {
namespace {

// Takes the status line off: back to the line's start, then erase to its end.
constexpr std::string_view kEraseStatusLine = "\r\x1b[K";

// Past this much, Out writes through: a large report is not held whole.
constexpr size_t kBufferLimit = 64 * 1024;

struct StandardOutput {
  std::string pending;
  int failed = 0;  // errno of the first write that failed; 0 while none has
};

StandardOutput& Stdout() {
  static StandardOutput output;
  return output;
}

// Whether the status line stands on the terminal. The termination handler is
// given the line's erasure (WriteOnTermination) before the line is drawn, and
// it is taken back after the line is erased, so that a signal at any point leaves no line.
bool status_line_shown = false;

void EraseStatusLine() {
  if (!status_line_shown) return;
  WriteAll(STDERR_FILENO, kEraseStatusLine);
  status_line_shown = false;
  WriteOnTermination({});
}

// Writes what is pending; a failure is kept, and what could not be written dropped.
void WritePending(StandardOutput& output) {
  if (output.pending.empty()) return;
  EraseStatusLine();
  if (output.failed == 0) output.failed = WriteAll(STDOUT_FILENO, output.pending);
  output.pending.clear();
}

}  // namespace

void HoldStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, which is fd: the ones below it are open by now.
    open("/dev/null", O_RDONLY);
  }
}

void Out(std::string_view text) {
  StandardOutput& output = Stdout();
  if (output.failed != 0) throw WriteError(output.failed);
  output.pending.append(text);
  if (output.pending.size() >= kBufferLimit) FlushOut();
}

void FlushOut() {
  StandardOutput& output = Stdout();
  WritePending(output);
  // The report so far is out: no status line may stand after it.
  EraseStatusLine();
  if (output.failed != 0) throw WriteError(output.failed);
}

void Err(std::string_view text) {
  WritePending(Stdout());
  EraseStatusLine();
  WriteAll(STDERR_FILENO, text);
}

void ShowStatusLine(std::string_view text) {
  WritePending(Stdout());
  std::string line = "\r";
  line.append(text);
  line += "\x1b[K";
  status_line_shown = true;
  WriteOnTermination(kEraseStatusLine);
  WriteAll(STDERR_FILENO, line);
}

bool StatusLineShown() { return status_line_shown; }

}  // namespace qv
