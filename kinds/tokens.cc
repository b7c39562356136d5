// Masking by bytes, no regular expressions: a line costs one pass or two over
// its message. A token is read from the outside in: its opening brackets, a
// quoted value, its trailing punctuation, then the core, whole (an address, a
// path, an identifier) or, when the core as a whole is a word, piece by piece
// between punctuation (a Java frame's line number, a Chinese text's digits).
#include "kinds/tokens.h"

#include <algorithm>

#include "kinds/kinds.h"
#include "util/ascii.h"

namespace qv::kinds {
namespace {

constexpr size_t kNone = std::string_view::npos;

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsOpen(char c) { return c == '(' || c == '[' || c == '{' || c == '<'; }
bool IsTrail(char c) {
  return c == ')' || c == ']' || c == '}' || c == '>' || c == ',' || c == ';' || c == ':' || c == '.' || c == '!' ||
         c == '?' || c == '"' || c == '\'';
}
bool IsPieceSeparator(char c) {
  return c == ':' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ';' ||
         c == '<' || c == '>' || c == '"' || c == '\'' || c == '|' || c == '=' || c == '/';
}
bool IsKeyChar(char c) { return IsAsciiAlnum(c) || c == '_' || c == '.' || c == '-'; }

// One past the quote closing the one at s[at], or kNone. A single quote closes
// only where no letter or digit follows it, so that "can't" stays a word.
// A JSON key ("Code":"...") is not a value: its quote is followed by a colon
// and no space.
size_t QuoteEnd(std::string_view s, size_t at) {
  char quote = s[at];
  for (size_t p = at + 1; p < s.size(); ++p) {
    if (s[p] == '\\' && quote == '"') {
      ++p;
    } else if (s[p] == quote && !(quote == '\'' && p + 1 < s.size() && IsAsciiAlnum(s[p + 1]))) {
      if (p + 2 < s.size() && s[p + 1] == ':' && !IsAsciiSpace(s[p + 2])) return kNone;
      return p + 1;
    }
  }
  return kNone;
}

// A lower-case dotted name whose last label is a top-level domain, not a
// reversed package name (com.foo.bar) or a file name (main.go).
bool IsHostName(std::string_view s, size_t dots) {
  if (dots == 0 || s.front() == '.' || s.back() == '.' || s.find("..") != kNone) return false;
  for (char c : s) {
    if (!(IsLower(c) || IsAsciiDigit(c) || c == '-' || c == '.')) return false;
  }
  std::string_view last = s.substr(s.rfind('.') + 1);
  if (last.size() < 2) return false;
  for (char c : last) {
    if (!IsLower(c)) return false;
  }
  std::string_view first = s.substr(0, s.find('.'));
  for (std::string_view package : {"com", "org", "net", "io", "java", "javax", "sun", "android", "kotlin", "scala"}) {
    if (first == package) return false;
  }
  if (dots >= 2) return true;
  for (std::string_view tld : {"com", "net", "org", "io", "cn", "local", "internal", "lan", "corp", "cloud",
                               "localdomain", "arpa", "edu", "gov", "example", "test", "invalid", "info", "biz", "de",
                               "uk", "jp", "eu", "hk", "sg", "us", "ru", "fr", "co", "ai", "dev", "app", "me", "tw",
                               "kr"}) {
    if (last == tld) return true;
  }
  return false;
}

// An identifier with a number in a later part of it: j-00b71c55e0,
// pool-1-thread-3, vault_735bbe12.
bool HasNumberedPart(std::string_view s) {
  size_t start = s.find_first_of("-_");
  while (start != kNone) {
    size_t end = s.find_first_of("-_", start + 1);
    std::string_view part = s.substr(start + 1, end == kNone ? kNone : end - start - 1);
    bool all_digits = !part.empty(), all_hex = !part.empty(), digit = false;
    for (char c : part) {
      all_digits = all_digits && IsAsciiDigit(c);
      all_hex = all_hex && IsAsciiHexDigit(c);
      digit = digit || IsAsciiDigit(c);
    }
    if (all_digits || (all_hex && digit && part.size() >= 4)) return true;
    start = end;
  }
  return false;
}

void EmitCore(std::string_view s, std::string& out);

// What follows a quoted value in its token: punctuation, mostly.
void EmitAfterQuote(std::string_view rest, std::string& out) {
  out += kWildcard;
  EmitCore(rest, out);
}

// A core that is a word as a whole, masked piece by piece between its
// punctuation and where ASCII meets other bytes.
void MaskPieces(std::string_view core, std::string& out) {
  size_t token_start = out.size();
  for (size_t p = 0; p < core.size();) {
    char c = core[p];
    if (IsPieceSeparator(c)) {
      out += c;
      ++p;
      continue;
    }
    bool ascii = IsAscii(c);
    size_t q = p + 1;
    while (q < core.size() && !IsPieceSeparator(core[q]) && IsAscii(core[q]) == ascii) ++q;
    std::string_view piece = core.substr(p, q - p);
    // An XML tag's name (<Code>, </Code>) is never a value.
    bool tag = p > 0 && core[p - 1] == '<';
    if (ascii && !tag && IsVariable(piece)) {
      std::string_view done = std::string_view(out).substr(token_start);
      if (done.size() >= kWildcard.size() + 1 && done.ends_with(':') &&
          done.substr(done.size() - 1 - kWildcard.size(), kWildcard.size()) == kWildcard) {
        out.pop_back();  // host:port, one value
      } else {
        out += kWildcard;
      }
    } else {
      out += piece;
    }
    p = q;
  }
}

// A token without its opening brackets: key=value, a variable core, or words.
void EmitCore(std::string_view s, std::string& out) {
  size_t z = s.size();
  while (z > 0 && IsTrail(s[z - 1])) --z;
  if (z > 0 && (IsAsciiAlpha(s[0]) || s[0] == '_')) {
    size_t k = 1;
    while (k < z && IsKeyChar(s[k])) ++k;
    if (k < z && s[k] == '=') {
      out += s.substr(0, k + 1);
      std::string_view value = s.substr(k + 1);
      if (!value.empty() && value[0] == '"') {
        if (size_t end = QuoteEnd(value, 0); end != kNone) return EmitAfterQuote(value.substr(end), out);
      }
      if (z > k + 1) out += kWildcard;
      out += s.substr(z);
      return;
    }
  }
  std::string_view core = s.substr(0, z);
  if (core.empty()) {
    out += s;
    return;
  }
  if (IsVariable(core)) {
    out += kWildcard;
  } else {
    MaskPieces(core, out);
  }
  out += s.substr(z);
}

void EmitToken(std::string_view token, std::string& out) {
  size_t a = 0;
  while (a < token.size() && IsOpen(token[a])) ++a;
  if (a > 0 && token[a - 1] == '[' && token.find("]:", a) != kNone) --a;  // [fe80::1]:53, one value
  out += token.substr(0, a);
  if (a < token.size() && (token[a] == '"' || token[a] == '\'')) {
    if (size_t end = QuoteEnd(token, a); end != kNone) return EmitAfterQuote(token.substr(end), out);
  }
  EmitCore(token.substr(a), out);
}

}  // namespace

bool IsVariable(std::string_view core) {
  if (core.empty()) return false;
  // Most tokens are words of letters: told at once.
  bool letters = true;
  for (char c : core) letters = letters && (IsAsciiAlpha(c) || c == '-' || c == '_' || c == '\'');
  if (letters) return false;
  char c0 = core[0];
  // A core with other bytes than ASCII is a word unless it is a path or an
  // address (/data/财务/报表.xlsx); its digits are masked piece by piece, so
  // that 96.5%，剩余 keeps its words.
  bool ascii = std::all_of(core.begin(), core.end(), IsAscii);
  if (IsAsciiDigit(c0) && ascii) return true;  // numbers, durations, sizes, dates, times, IPv4
  if ((c0 == '-' || c0 == '+' || c0 == '#' || c0 == '*') && core.size() > 1 && IsAsciiDigit(core[1])) return true;
  if (core.find("://") != kNone) return true;
  if ((c0 == '/' || c0 == '\\' || c0 == '~') && core.size() >= 2) return true;
  if (c0 == '.' && core.size() >= 2 && (core[1] == '/' || (core[1] == '.' && core.size() >= 3 && core[2] == '/'))) {
    return true;
  }
  if (core.size() >= 3 && IsAsciiAlpha(c0) && core[1] == ':' && (core[2] == '\\' || core[2] == '/')) return true;
  if (!ascii) return false;
  size_t slashes = 0, backslashes = 0, digits = 0, dots = 0, colons = 0, at = kNone;
  bool hex_dash = true, ipv6 = true, word = true, zone = false;
  for (size_t i = 0; i < core.size(); ++i) {
    char c = core[i];
    zone = c == '%' || (zone && c != ']');  // fe80::1%eth0
    slashes += c == '/';
    backslashes += c == '\\';
    digits += IsAsciiDigit(c);
    dots += c == '.';
    colons += c == ':';
    if (c == '@' && at == kNone) at = i;
    hex_dash = hex_dash && (IsAsciiHexDigit(c) || c == '-');
    ipv6 = ipv6 && (zone || IsAsciiHexDigit(c) || c == ':' || c == '.' || c == '[' || c == ']');
    word = word && (IsKeyChar(c));
  }
  // Relative paths and DOMAIN\user, but not markup: </Code> is a tag.
  if ((slashes >= 2 || backslashes >= 1) && core.find_first_of("<>\"'(){}[]|,;=") == kNone) return true;
  if (at != kNone && at > 0 && core.find('.', at) != kNone) return true;  // mail addresses
  if (colons >= 2 && ipv6) return true;
  if (digits > 0) {
    if (hex_dash && core.size() >= 6) return true;  // hexadecimal, UUIDs
    if ((c0 == 'v' || c0 == 'V') && core.size() > 1 && IsAsciiDigit(core[1])) return true;  // versions
    if (word && (digits >= 4 || HasNumberedPart(core))) return true;
  }
  return IsHostName(core, dots);
}

void MaskTokens(std::string_view message, Tokens& out) {
  out.clear();
  size_t i = 0;
  while (true) {
    while (i < message.size() && IsAsciiSpace(message[i])) ++i;
    if (i >= message.size()) break;
    size_t start = i;
    size_t first = i;
    while (first < message.size() && IsOpen(message[first])) ++first;
    // The token's end: its white space, or past a quoted value at its start or
    // after key=, which may hold spaces.
    while (i < message.size() && !IsAsciiSpace(message[i])) {
      char c = message[i];
      if ((c == '"' && (i == first || (i > start && message[i - 1] == '='))) || (c == '\'' && i == first)) {
        if (size_t end = QuoteEnd(message, i); end != kNone) {
          i = end;
          continue;
        }
      }
      ++i;
    }
    if (!out.ends.empty()) out.text += ' ';
    size_t emitted = out.text.size();
    EmitToken(message.substr(start, i - start), out.text);
    // A quoted value the token's own rules did not take whole would bring its
    // spaces in; the token is then one value.
    for (size_t k = emitted; k < out.text.size(); ++k) {
      if (IsAsciiSpace(out.text[k])) {
        out.text.resize(emitted);
        out.text += kWildcard;
        break;
      }
    }
    out.ends.push_back(static_cast<uint32_t>(out.text.size()));
  }
}

void SplitTemplate(std::string_view pattern, Tokens& out) {
  out.clear();
  out.text.assign(pattern);
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == ' ') out.ends.push_back(static_cast<uint32_t>(i));
  }
  if (!pattern.empty()) out.ends.push_back(static_cast<uint32_t>(pattern.size()));
}

}  // namespace qv::kinds
