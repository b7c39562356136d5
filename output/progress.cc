#include "output/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "output/terminal.h"
#include "util/quote.h"

namespace qv {
namespace {

constexpr std::chrono::milliseconds kQuietFor{500};
constexpr std::chrono::milliseconds kRedrawEvery{100};
constexpr size_t kDefaultColumns = 80;

// "1,234,567".
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  std::string text;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0 && digits[k - 1] != '-') text += ',';
    text += digits[k];
  }
  return text;
}

// "512 B", "12.5 KiB", "3.1 GiB", "412 MiB": at most three digits, one
// decimal below 100.
std::string Size(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (bytes >= 1000 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 || bytes >= 100 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

size_t StderrColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

}  // namespace

bool StderrTakesProgress() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

void ProgressLine::Walk(const check::WalkProgress& progress) {
  if (!on_) return;
  Clock::time_point now = Clock::now();
  if (!Due(now)) return;
  double seconds = std::chrono::duration<double>(now - *start_).count();
  Draw(WalkLine(progress.day, progress.files, progress.bytes, seconds), now);
}

void ProgressLine::Tests(size_t done, size_t total) {
  if (!on_) return;
  Clock::time_point now = Clock::now();
  if (Due(now)) Draw(TestsLine(done, total), now);
}

bool ProgressLine::Due(Clock::time_point now) {
  if (!start_) start_ = now;
  if (now - *start_ < kQuietFor) return false;
  return !StatusLineShown() || now - drawn_at_ >= kRedrawEvery;
}

void ProgressLine::Draw(const std::string& text, Clock::time_point now) {
  ShowStatusLine(FitToWidth(text, StderrColumns()));
  drawn_at_ = now;
}

std::string WalkLine(std::string_view day, int64_t files, int64_t bytes, double seconds) {
  std::string line = day.empty() ? "" : QuoteIfNeeded(day) + ": ";
  line += Grouped(files) + (files == 1 ? " file, " : " files, ") + Size(static_cast<double>(bytes));
  if (seconds > 0) line += ", " + Size(static_cast<double>(bytes) / seconds) + "/s";
  return line;
}

std::string TestsLine(size_t done, size_t total) {
  return std::to_string(done) + " of " + std::to_string(total) + (total == 1 ? " test done" : " tests done");
}

std::string FitToWidth(std::string text, size_t columns) {
  size_t room = columns > 1 ? columns - 1 : 0;
  size_t used = 0;
  for (size_t at = 0; at < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t width = lead < 0x80 ? 1 : 2;
    if (used + width > room) {
      text.resize(at);
      break;
    }
    used += width;
    at += length;
  }
  return text;
}

}  // namespace qv
