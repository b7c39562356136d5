// The errors that end a run before its report is complete. Each kind is thrown
// where it happens; the check keeps a FatalError in its result, cli/ catches the
// others, and each ends the run with its one line and exit status.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

// A file or directory the run must read and cannot: a dated line, status 1.
// what() is e.g. "open /var/log/x: permission denied"; a report that lists the
// failure reads its parts.
class FatalError : public std::runtime_error {
 public:
  FatalError(std::string op, std::string path, std::string cause)
      : std::runtime_error(op + " " + path + ": " + cause),
        op_(std::move(op)), path_(std::move(path)), cause_(std::move(cause)) {}

  const std::string& op() const { return op_; }      // "open"
  const std::string& path() const { return path_; }  // as the run named it
  const std::string& cause() const { return cause_; }  // the system's words, lower case

 private:
  std::string op_, path_, cause_;
};

// A defect of the build (a compiled-in document that does not load) or a
// failure of the scan engine: "internal error: " and what(), status 2.
class InternalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard output could not take the report (a full disk, a closed
// descriptor), or a file the run writes could not be replaced: "qv: write
// error: ", the file's path where it is one, and the cause, status 1. err is
// the errno; EPIPE, seen only where SIGPIPE is ignored, ends the run without a word.
class WriteError : public std::runtime_error {
 public:
  explicit WriteError(int error);
  // The path quoted as FatalLine quotes it, so that the message stays one line.
  WriteError(int error, std::string_view path);
  // What stands at path is nothing the run may write ("not a regular file"),
  // a refusal of qv's own: err is 0.
  WriteError(std::string_view path, std::string_view cause);
  int err;
};

// The system's description of errno value err, in lower case.
std::string ErrnoText(int err);

// A FatalError for a failed operation op ("open") on path with errno err.
FatalError OpError(std::string_view op, std::string_view path, int err);

// The line of an InternalError or another failure of qv's own: what, after
// "internal error: ".
std::string InternalErrorLine(std::string_view what);

// The line that reports error: local "YYYY/MM/DD hh:mm:ss ", its text, "\n";
// the path quoted as QuoteIfUnprintable quotes it, so one error is one line.
std::string FatalLine(const FatalError& error);

}  // namespace qv
