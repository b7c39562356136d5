#include "util/error.h"

#include <cstring>
#include <ctime>

#include "util/ascii.h"
#include "util/quote.h"

namespace qv {

std::string ErrnoText(int err) {
  return AsciiLowered(std::strerror(err));
}

WriteError::WriteError(int error) : std::runtime_error("write error: " + ErrnoText(error)), err(error) {}

namespace {

std::string WriteErrorText(std::string_view path, std::string_view cause) {
  std::string text = "write error: ";
  text += QuoteIfUnprintable(path);
  text += ": ";
  text += cause;
  return text;
}

}  // namespace

WriteError::WriteError(int error, std::string_view path)
    : std::runtime_error(WriteErrorText(path, ErrnoText(error))), err(error) {}

WriteError::WriteError(std::string_view path, std::string_view cause)
    : std::runtime_error(WriteErrorText(path, cause)), err(0) {}

FatalError OpError(std::string_view op, std::string_view path, int err) {
  return FatalError(std::string(op), std::string(path), ErrnoText(err));
}

std::string InternalErrorLine(std::string_view what) { return "internal error: " + std::string(what) + "\n"; }

std::string FatalLine(const FatalError& error) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  // The path is the one part a log tree's owner names: quoted where a byte of
  // it would not show as itself, it can neither split the line nor drive a terminal.
  return stamp + error.op() + " " + QuoteIfUnprintable(error.path()) + ": " + error.cause() + "\n";
}

}  // namespace qv
