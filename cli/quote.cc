#include "cli/quote.h"

#include <cstdint>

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

// Characters that are valid but show nothing, or look like a space.
bool Invisible(uint32_t r) {
  return (r >= 0x80 && r <= 0xA0) || r == 0xAD || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
         (r >= 0x205F && r <= 0x2064) || r == 0x3000 || (r >= 0xE000 && r <= 0xF8FF) ||
         r == 0xFEFF;
}

void AppendHexByte(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

void AppendAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
  }
  if (c < 0x20 || c == 0x7F) {
    AppendHexByte(out, c);
  } else {
    out += static_cast<char>(c);
  }
}

}  // namespace

std::string Quote(std::string_view value) {
  std::string out = "\"";
  while (!value.empty()) {
    uint32_t rune = 0;
    size_t n = DecodeRune(value, &rune);
    if (n == 0) {
      AppendHexByte(out, static_cast<unsigned char>(value[0]));
      n = 1;
    } else if (n == 1) {
      AppendAscii(out, static_cast<unsigned char>(rune));
    } else if (Invisible(rune)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(rune >> shift) & 0xF];
    } else {
      out.append(value.substr(0, n));
    }
    value.remove_prefix(n);
  }
  out += '"';
  return out;
}

}  // namespace qv
