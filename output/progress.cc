#include "output/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "output/terminal.h"
#include "util/fill.h"
#include "util/quote.h"

namespace qv {
namespace {

constexpr std::chrono::milliseconds kQuietFor{500};
constexpr std::chrono::milliseconds kRedrawEvery{100};
constexpr size_t kDefaultColumns = 80;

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

// The bytes of the first characters of text that take at most room columns,
// and the columns they take, counting each character outside ASCII as two.
std::pair<size_t, size_t> Fitting(std::string_view text, size_t room) {
  size_t used = 0;
  size_t at = 0;
  while (at < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t width = lead < 0x80 ? 1 : 2;
    if (used + width > room) break;
    used += width;
    at += length;
  }
  return {std::min(at, text.size()), used};
}

size_t Room(size_t columns) { return columns > 1 ? columns - 1 : 0; }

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
  Draw(WalkLine(progress.day, progress.files, progress.bytes, seconds, StderrColumns()), now);
}

void ProgressLine::Tests(size_t done, size_t total) {
  if (!on_) return;
  Clock::time_point now = Clock::now();
  if (Due(now)) Draw(FitToWidth(TestsLine(done, total), StderrColumns()), now);
}

bool ProgressLine::Due(Clock::time_point now) {
  if (!start_) start_ = now;
  if (now - *start_ < kQuietFor) return false;
  return !StatusLineShown() || now - drawn_at_ >= kRedrawEvery;
}

void ProgressLine::Draw(const std::string& text, Clock::time_point now) {
  ShowStatusLine(text);
  drawn_at_ = now;
}

std::string WalkLine(std::string_view day, int64_t files, int64_t bytes, double seconds, size_t columns) {
  std::string counts = Grouped(files) + (files == 1 ? " file, " : " files, ") + Size(static_cast<double>(bytes));
  if (seconds > 0) counts += ", " + Size(static_cast<double>(bytes) / seconds) + "/s";
  if (day.empty()) return FitToWidth(counts, columns);
  constexpr std::string_view kCut = "...";
  std::string name = QuoteIfNeeded(day);
  size_t counts_width = Fitting(counts, SIZE_MAX).second + 2;  // and ": " before them
  size_t room = Room(columns);
  if (Fitting(name, SIZE_MAX).second + counts_width > room) {
    size_t left = room > counts_width + kCut.size() ? room - counts_width - kCut.size() : 0;
    name = left == 0 ? "" : name.substr(0, Fitting(name, left).first).append(kCut);
  }
  return FitToWidth(name.empty() ? counts : name + ": " + counts, columns);
}

std::string TestsLine(size_t done, size_t total) {
  return std::to_string(done) + " of " + std::to_string(total) + (total == 1 ? " test done" : " tests done");
}

std::string FitToWidth(std::string text, size_t columns) {
  text.resize(Fitting(text, Room(columns)).first);
  return text;
}

}  // namespace qv
