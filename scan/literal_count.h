// What a scan of one stream finds for each literal of a set, and the line rules
// every way of scanning shares: a line feed ends a line, one carriage return before it is not part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::scan {

// The most of a matching line kept as its first line.
inline constexpr size_t kMaxContent = 65536;

// Whether a scan numbers the first line of each literal: counting line feeds
// is a pass more over the bytes, so it is done only when asked.
enum class LineNumbers { kSkip, kCount };

// One literal in one stream. A line is what a line feed ends; one carriage
// return before it is not part of it; a last line without one still counts.
struct LiteralCount {
  int64_t lines = 0;       // lines holding the literal
  std::string first_line;  // the first of them, at most kMaxContent bytes
  int64_t first_line_number = 0;  // its 1-based number with LineNumbers::kCount, else 0

  bool operator==(const LiteralCount&) const = default;
};

// Asks a scan for every line holding one of the chosen literals, not the first
// alone: take gets each such line (at most kMaxContent bytes, no line end, as a
// first line is kept) once per literal, each literal's lines in stream order.
// Only what take keeps of them stays in memory; chosen outlives the scan.
struct EveryLine {
  const std::vector<bool>& chosen;  // by literal index; missing ones are not chosen
  std::function<void(size_t literal, std::string_view line)> take;
};

// Whether every line of literal is wanted: every is given and chose it.
inline bool WantsEveryLine(const EveryLine* every, size_t literal) {
  return every != nullptr && literal < every->chosen.size() && every->chosen[literal];
}

// A first line's content from the first bytes of its line (at most
// kMaxContent) and the line's full length, line feed excluded. A carriage
// return past the kept bytes needs no dropping: it is cut off with the rest.
std::string FinishContent(std::string raw, uint64_t line_length);

// The line feeds in bytes.
int64_t CountLineFeedsIn(std::string_view bytes);

}  // namespace qv::scan
