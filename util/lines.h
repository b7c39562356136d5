// Splitting text held in memory into lines, with the log reader's rules: a line
// feed ends a line and is not part of it, one carriage return right before it
// is dropped too, and a last line without a line feed is still a line.
#pragma once

#include <string_view>

namespace qv {

// Drops one carriage return at the end of line, if there is one.
inline std::string_view TrimCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Calls fn(line) for each line of text in order; fn returns false to stop.
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!fn(TrimCarriageReturn(line))) return;
  }
}

}  // namespace qv
