// ASCII case, folded one way everywhere: the system's error texts, host names,
// schemes and programs' answers are compared and lowered by bytes, never by a
// locale's rules. A byte outside A to Z is never changed.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace qv {

// c, with A to Z as a to z.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// text, with A to Z as a to z.
inline std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = AsciiLower(c);
  return lowered;
}

// Whether a and b hold the same bytes but for the case of A to Z.
constexpr bool SameAsciiCaseless(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace qv
