// Errors the program cannot go on after: a file or directory it must read and
// cannot. Thrown where they happen, reported by main with exit status 1.
#pragma once

#include <string>
#include <string_view>

namespace qv {

struct FatalError {
  std::string text;  // e.g. "open /var/log/x: permission denied"
};

// A compiled-in document or catalogue the program cannot use: a defect of the
// build, reported by main with exit status 2.
struct InternalError {
  std::string text;  // names the document and the parser's complaint
};

// The system's description of errno value err, in lower case.
std::string ErrnoText(int err);

// A FatalError for a failed operation op ("open") on path with errno err.
FatalError OpError(std::string_view op, std::string_view path, int err);

// The line that reports error: local "YYYY/MM/DD hh:mm:ss ", the text, "\n".
std::string FatalLine(const FatalError& error);

}  // namespace qv
