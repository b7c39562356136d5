#include "util/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace qv {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at the start of s and its code point, or
// 0 when the first byte does not start one (each such byte is escaped alone).
size_t DecodeRune(std::string_view s, uint32_t* rune) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    *rune = b0;
    return 1;
  }
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (byte(1) < lo || byte(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  uint32_t r = b0 & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) r = (r << 6) | (byte(i) & 0x3F);
  *rune = r;
  return n;
}

struct RuneRange {
  uint32_t lo, hi;
};

constexpr RuneRange kPrintable[] = {
#include "util/printable.inc"
};

// Letters, marks, numbers, punctuation, symbols and the space: what shows as
// itself. Anything else, assigned or not, could hide or fake text.
bool Printable(uint32_t rune) {
  const RuneRange* after = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), rune,
                                            [](uint32_t r, const RuneRange& range) { return r < range.lo; });
  return after != std::begin(kPrintable) && rune <= (after - 1)->hi;
}

// prefix and the low `digits` hex digits of value.
void AppendHex(std::string& out, std::string_view prefix, uint32_t value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// One valid rune, its UTF-8 encoding `bytes`.
void AppendRune(std::string& out, uint32_t rune, std::string_view bytes) {
  if (rune == '"' || rune == '\\') {
    out += '\\';
    out += bytes;
    return;
  }
  if (Printable(rune)) {
    out += bytes;
    return;
  }
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
  }
  if (rune < 0x20 || rune == 0x7F) {
    AppendHex(out, "\\x", rune, 2);
  } else if (rune < 0x10000) {
    AppendHex(out, "\\u", rune, 4);
  } else {
    AppendHex(out, "\\U", rune, 8);
  }
}

// Whether every rune of value is valid UTF-8 and printable.
bool AllPrintable(std::string_view value) {
  while (!value.empty()) {
    uint32_t rune = 0;
    size_t n = DecodeRune(value, &rune);
    if (n == 0 || !Printable(rune)) return false;
    value.remove_prefix(n);
  }
  return true;
}

}  // namespace

std::string Quote(std::string_view value) {
  std::string out = "\"";
  while (!value.empty()) {
    uint32_t rune = 0;
    size_t n = DecodeRune(value, &rune);
    if (n == 0) {
      AppendHex(out, "\\x", static_cast<unsigned char>(value[0]), 2);
      n = 1;
    } else {
      AppendRune(out, rune, value.substr(0, n));
    }
    value.remove_prefix(n);
  }
  out += '"';
  return out;
}

std::string QuoteIfNeeded(std::string_view value) {
  std::string quoted = Quote(value);
  if (quoted.size() == value.size() + 2 && quoted.compare(1, value.size(), value) == 0) return std::string(value);
  return quoted;
}

std::string QuoteIfUnprintable(std::string_view value) {
  return AllPrintable(value) ? std::string(value) : Quote(value);
}

}  // namespace qv
