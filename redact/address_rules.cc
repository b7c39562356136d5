// The address rules: IPv6 and IPv4 literals that are not the service's, not
// loopback and not documentation ranges become documentation addresses, the
// same original the same one; a port, prefix length or zone beside one stays.
#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "redact/rules.h"

namespace qv::redact {

namespace {


// A dotted quad: four decimal numbers up to 255, zero-padded or not.
bool ParseIpv4(std::string_view text, uint32_t& addr) {
  addr = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = RunEnd(text, 0, IsAsciiDigit);
    if (end == 0 || end > 3) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < end; ++i) value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    if (value > 255) return false;
    addr = addr << 8 | value;
    text.remove_prefix(end);
    if (part == 3) break;
    if (text.empty() || text[0] != '.') return false;
    text.remove_prefix(1);
  }
  return text.empty();
}

bool InRange(uint32_t addr, uint32_t network, int bits) { return (addr >> (32 - bits)) == (network >> (32 - bits)); }

bool KeptIpv6(const in6_addr& addr) {
  const uint8_t* b = addr.s6_addr;
  bool zero_first = std::all_of(b, b + 10, [](uint8_t x) { return x == 0; });
  if (zero_first && std::all_of(b + 10, b + 15, [](uint8_t x) { return x == 0; }) && b[15] <= 1)
    return true;  // :: and ::1
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return true;  // 2001:db8::/32
  // An IPv4 address written as IPv6 (::ffff:127.0.0.1) is kept where the IPv4 one would be.
  if (zero_first && b[10] == 0xff && b[11] == 0xff) {
    uint32_t v4 = uint32_t{b[12]} << 24 | uint32_t{b[13]} << 16 | uint32_t{b[14]} << 8 | b[15];
    return KeptIpv4(v4);
  }
  return false;
}

}  // namespace

bool KeptIpv4(uint32_t addr) {
  if (InRange(addr, 0x7f000000, 8) || addr == 0 || addr == 0xffffffff) return true;
  if (InRange(addr, 0xc0000200, 24) || InRange(addr, 0xc6336400, 24) || InRange(addr, 0xcb007100, 24)) return true;
  // A netmask (255.255.255.0) says nothing of anyone's network.
  uint32_t inverted = ~addr;
  return (addr >> 24) == 255 && (inverted & (inverted + 1)) == 0;
}

void Ipv4Addresses(std::string_view text, Context& context, Edits& edits) {
  auto is_run = [](char c) { return IsAsciiDigit(c) || c == '.'; };
  size_t at = 0;
  while (at < text.size()) {
    if (!IsAsciiDigit(text[at])) {
      ++at;
      continue;
    }
    size_t run_end = RunEnd(text, at, is_run);
    size_t end = run_end;
    while (end > at && text[end - 1] == '.') --end;  // a sentence's full stop
    // Not part of a word, a longer dotted number (v1.2.3.4, 1.2.3.4.5) or a
    // name (4.3.2.1.in-addr.arpa, which is the host name rule's).
    bool alone = (at == 0 || !(IsAsciiAlpha(text[at - 1]) || text[at - 1] == '_')) &&
                 (end == text.size() || !(IsAsciiAlpha(text[end]) || text[end] == '_')) &&
                 !(end + 1 < text.size() && text[end] == '.' && IsAsciiAlnum(text[end + 1]));
    std::string_view literal = text.substr(at, end - at);
    uint32_t addr;
    if (alone && ParseIpv4(literal, addr) && context.service_v4.count(addr) == 0) {
      std::string canonical = std::to_string(addr >> 24) + "." + std::to_string((addr >> 16) & 255) + "." +
                              std::to_string((addr >> 8) & 255) + "." + std::to_string(addr & 255);
      if (!KeptIpv4(addr) || context.ipv4.Issued(canonical)) {
        edits.push_back(Edit{at, literal.size(), context.ipv4.For(canonical, literal, context.made)});
      } else {
        context.ipv4.Kept(canonical);
      }
    }
    at = run_end;
  }
}

namespace {

// The address the run of hexadecimal digits, colons and dots from start to end
// holds, if it holds one, replaced or kept.
void Ipv6InRun(std::string_view text, size_t start, size_t end, Context& context, Edits& edits) {
  // One colon at either end belongs to the text around (addr:fe80::1, fe80::1: refused).
  if (end - start >= 2 && text[start] == ':' && text[start + 1] != ':') ++start;
  while (end > start && text[end - 1] == '.') --end;
  if (end - start >= 2 && text[end - 1] == ':' && text[end - 2] != ':') --end;
  std::string_view literal = text.substr(start, end - start);
  if (literal.size() < 3 || literal.size() > 45 || std::count(literal.begin(), literal.end(), ':') < 2) return;
  // A decimal digit, which words of hex letters (a::b, dead::beef) lack.
  if (!std::any_of(literal.begin(), literal.end(), IsAsciiDigit)) return;
  // Not the tail of a word (std::string) nor followed by one.
  if (IsAsciiHexDigit(text[start]) && start > 0 && (IsAsciiAlnum(text[start - 1]) || text[start - 1] == '_')) return;
  if (end < text.size() && (IsAsciiAlnum(text[end]) || text[end] == '_')) return;
  in6_addr addr{};
  if (inet_pton(AF_INET6, std::string(literal).c_str(), &addr) != 1) return;
  char canonical[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &addr, canonical, sizeof canonical);
  if (context.service_v6.count(std::string(reinterpret_cast<const char*>(addr.s6_addr), 16)) != 0) return;
  if (!KeptIpv6(addr) || context.ipv6.Issued(canonical)) {
    edits.push_back(Edit{start, literal.size(), context.ipv6.For(canonical, literal, context.made)});
  } else {
    context.ipv6.Kept(canonical);
  }
}

}  // namespace

void Ipv6Addresses(std::string_view text, Context& context, Edits& edits) {
  auto is_run = [](char c) { return IsAsciiHexDigit(c) || c == ':' || c == '.'; };
  ForEachRun(text, is_run, [&](size_t start, size_t end) -> size_t {
    Ipv6InRun(text, start, end, context, edits);
    return end;
  });
}

}  // namespace qv::redact
