#include "check/named_endpoints.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <optional>
#include <tuple>

#include "net/lookup.h"
#include "util/ascii.h"

namespace qv::check {
namespace {

// Log lines are raw bytes: every class here is ASCII, so a byte of a broken
// UTF-8 sequence is simply none of them. One table, looked up once a byte of
// what a shape holds.
enum ByteClass : uint8_t {
  kAlpha = 1,
  kDigit = 2,
  kWord = 4,    // a letter, a digit or "_"
  kName = 8,    // a word byte, "." or "-"
  kScheme = 16, // a letter, a digit, "+", "." or "-"
  kSpace = 32,
};

constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    bool word = alpha || digit || c == '_';
    classes[c] = (alpha ? kAlpha : 0) | (digit ? kDigit : 0) | (word ? kWord : 0) |
                 (word || c == '.' || c == '-' ? kName : 0) |
                 (alpha || digit || c == '+' || c == '.' || c == '-' ? kScheme : 0) |
                 (c == ' ' || (c >= '\t' && c <= '\r') ? kSpace : 0);
  }
  return classes;
}();

bool Is(char c, ByteClass byte_class) { return (kClasses[static_cast<unsigned char>(c)] & byte_class) != 0; }
bool IsDigit(char c) { return Is(c, kDigit); }
bool IsAlpha(char c) { return Is(c, kAlpha); }
bool IsWordByte(char c) { return Is(c, kWord); }
bool IsNameByte(char c) { return Is(c, kName); }
bool IsSchemeByte(char c) { return Is(c, kScheme); }
bool IsSpace(char c) { return Is(c, kSpace); }

// Byte by byte: the words are a few bytes long, shorter than a call to memcmp.
bool StartsAt(std::string_view line, size_t at, std::string_view word) {
  if (at > line.size() || line.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (line[at + k] != word[k]) return false;
  }
  return true;
}

constexpr size_t kMaxName = 253;
// A name run longer than this is no host, trailing dots or not: it bounds the
// work one place of the line can cost.
constexpr size_t kMaxNameRun = 320;
// Inside brackets: an IPv6 address of at most 45 bytes, and its zone.
constexpr size_t kMaxBracketed = 80;
// The local side of a Go read or write error, "[v6%zone]:port" at most.
constexpr size_t kMaxLocal = 96;
// As many endpoints as a line of a real log names, and some.
constexpr size_t kFewEndpoints = 8;

// Whether text is an IPv4 address as inet_pton takes one: four decimal parts
// of 0..255 without leading zeros, which is also its canonical form. By hand:
// most hosts Go's errors name are these.
bool IsIPv4(std::string_view text) {
  size_t k = 0;
  for (int part = 1;; ++part) {
    size_t start = k;
    int value = 0;
    while (k < text.size() && k - start < 3 && IsDigit(text[k])) value = value * 10 + (text[k++] - '0');
    if (k == start || value > 255 || (k - start > 1 && text[start] == '0')) return false;
    if (part == 4) return k == text.size();
    if (k == text.size() || text[k] != '.') return false;
    ++k;
  }
}

struct Host {
  std::string host;
  bool literal = false;  // an address, not a name
  size_t end = 0;        // just past it in the line
};

// The host at `at`: a name or IPv4 literal, trailing dots dropped, or an IPv6
// literal in brackets, in its canonical form with its zone as written. In a
// URL the zone's "%" is written "%25".
std::optional<Host> HostAt(std::string_view line, size_t at, bool in_url = false) {
  if (at < line.size() && line[at] == '[') {
    size_t close = line.substr(0, std::min(line.size(), at + kMaxBracketed)).find(']', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string inside(line.substr(at + 1, close - at - 1));
    if (size_t percent = inside.find('%'); in_url && percent != std::string::npos) {
      if (inside.compare(percent + 1, 2, "25") == 0) inside.erase(percent + 1, 2);
    }
    std::optional<net::SocketAddress> address = net::ParseAddress(inside);
    if (!address || address->storage.ss_family != AF_INET6) return std::nullopt;
    return Host{net::AddressText(*address), true, close + 1};
  }
  // One pass over the name's bytes: where its first empty label ends, and
  // whether it is all digits and dots.
  size_t end = at;
  size_t empty_label = std::string_view::npos;
  bool dotted_digits = true;
  for (; end < line.size() && IsNameByte(line[end]); ++end) {
    if (end - at == kMaxNameRun) return std::nullopt;
    bool dot = line[end] == '.';
    if (dot && empty_label == std::string_view::npos && (end == at || line[end - 1] == '.')) empty_label = end;
    dotted_digits = dotted_digits && (dot || IsDigit(line[end]));
  }
  // A name that runs on in bytes of another script is not this one.
  if (end < line.size() && static_cast<unsigned char>(line[end]) >= 0x80) return std::nullopt;
  // The end of a sentence, or the root written out: neither is part of the name.
  size_t name_end = end;
  while (name_end > at && line[name_end - 1] == '.') --name_end;
  std::string_view name = line.substr(at, name_end - at);
  if (name.empty() || name.size() > kMaxName || empty_label < name_end) return std::nullopt;
  if (dotted_digits) {
    if (!IsIPv4(name)) return std::nullopt;
    return Host{std::string(name), true, end};
  }
  Host host{std::string(name), false, end};
  for (char& c : host.host) c = AsciiLower(c);
  return host;
}

// What follows a host's ":".
struct Port {
  enum class Kind { kNone, kValid, kInvalid } kind = Kind::kNone;
  int number = 0;
  size_t end = 0;
};

// The port written at `at` (just past a ":"): none where no digit follows,
// invalid out of 1..65535 or running on into a word.
Port PortAt(std::string_view line, size_t at) {
  size_t end = at;
  int64_t number = 0;
  while (end < line.size() && IsDigit(line[end])) {
    number = std::min<int64_t>(number * 10 + (line[end] - '0'), 1 << 20);
    ++end;
  }
  if (end == at) return {Port::Kind::kNone, 0, at};
  bool valid = number >= 1 && number <= 65535 && (end == line.size() || !IsWordByte(line[end]));
  return {valid ? Port::Kind::kValid : Port::Kind::kInvalid, static_cast<int>(number), end};
}

struct HostPort {
  Host host;
  int port = 0;
  size_t end = 0;
};

// HOST:PORT at `at`, the port required.
std::optional<HostPort> HostPortAt(std::string_view line, size_t at) {
  std::optional<Host> host = HostAt(line, at);
  if (!host || host->end >= line.size() || line[host->end] != ':') return std::nullopt;
  Port port = PortAt(line, host->end + 1);
  if (port.kind != Port::Kind::kValid) return std::nullopt;
  return HostPort{std::move(*host), port.number, port.end};
}

int SchemePort(std::string_view scheme) {
  static constexpr std::pair<std::string_view, int> kPorts[] = {
      {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"mqtt", 1883}, {"mqtts", 8883}};
  for (const auto& [name, port] : kPorts) {
    if (SameAsciiCaseless(scheme, name)) return port;
  }
  return 0;
}

// Where a URL's authority ends: a path, query or fragment, or what ends a
// URL in running text.
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' ||
         IsSpace(c);
}

// The URL whose "://" stands at `at`. The scheme is the longest run before it
// that starts with a letter; the authority's userinfo, up to its last "@", is
// passed over. Every "://" holds a "/", so the authorities scanned from two of
// them never overlap, nor do their schemes: the line is read a bounded number of times.
std::optional<NamedEndpoint> UrlAt(std::string_view line, size_t at) {
  size_t start = at;
  while (start > 0 && IsSchemeByte(line[start - 1])) --start;
  while (start < at && !IsAlpha(line[start])) ++start;
  if (start == at) return std::nullopt;
  size_t authority = at + 3;
  size_t host_at = authority;
  for (size_t k = authority; k < line.size() && !EndsAuthority(line[k]); ++k) {
    if (line[k] == '@') host_at = k + 1;
  }
  std::optional<Host> host = HostAt(line, host_at, true);
  if (!host) return std::nullopt;
  int port = SchemePort(line.substr(start, at - start));
  if (host->end < line.size() && line[host->end] == ':') {
    Port written = PortAt(line, host->end + 1);
    if (written.kind == Port::Kind::kInvalid) return std::nullopt;
    if (written.kind == Port::Kind::kValid) port = written.number;
  }
  if (port == 0) return std::nullopt;
  return NamedEndpoint{std::move(host->host), port, ""};
}

// The resolvers one line names as such, each in net::AddressForm: a lookup's
// "on ADDRESS:PORT", and the remote side of a UDP exchange with port 53.
using Resolvers = std::vector<std::string>;

// The transport word of Go's net.OpError, followed by `after`; past it, or npos.
size_t PastNetwork(std::string_view line, size_t at, char after) {
  for (std::string_view network : {"tcp4", "tcp6", "tcp", "udp4", "udp6", "udp"}) {
    if (StartsAt(line, at, network) && at + network.size() < line.size() && line[at + network.size()] == after) {
      return at + network.size() + 1;
    }
  }
  return std::string_view::npos;
}

// A DNS exchange: Go asks its resolvers over UDP, on port 53.
void NoteDnsExchange(std::string_view line, size_t network_at, const HostPort& remote, Resolvers& resolvers) {
  if (remote.port == 53 && remote.host.literal && line[network_at] == 'u') {
    resolvers.push_back(net::AddressForm(remote.host.host, remote.port));
  }
}

// "dial tcp HOST:PORT"; "dial tcp: lookup …" names no address of its own.
std::optional<NamedEndpoint> DialAt(std::string_view line, size_t at, Resolvers& resolvers) {
  size_t host_at = PastNetwork(line, at + 5, ' ');
  if (host_at == std::string_view::npos) return std::nullopt;
  std::optional<HostPort> remote = HostPortAt(line, host_at);
  if (!remote) return std::nullopt;
  NoteDnsExchange(line, at + 5, *remote, resolvers);
  return NamedEndpoint{std::move(remote->host.host), remote->port, ""};
}

// "read tcp LOCAL->REMOTE" or "write tcp LOCAL->REMOTE": the remote side.
std::optional<NamedEndpoint> TransferAt(std::string_view line, size_t at, size_t verb, Resolvers& resolvers) {
  size_t local = PastNetwork(line, at + verb, ' ');
  if (local == std::string_view::npos) return std::nullopt;
  size_t arrow = local;
  while (arrow + 1 < line.size() && arrow - local <= kMaxLocal && !IsSpace(line[arrow]) &&
         !(line[arrow] == '-' && line[arrow + 1] == '>')) {
    ++arrow;
  }
  if (!StartsAt(line, arrow, "->")) return std::nullopt;
  std::optional<HostPort> remote = HostPortAt(line, arrow + 2);
  if (!remote) return std::nullopt;
  NoteDnsExchange(line, at + verb, *remote, resolvers);
  return NamedEndpoint{std::move(remote->host.host), remote->port, ""};
}

// "lookup HOST on RESOLVER", or "lookup HOST" ending in ":" or the line.
std::optional<NamedEndpoint> LookupAt(std::string_view line, size_t at, Resolvers& resolvers) {
  std::optional<Host> host = HostAt(line, at + 7);
  if (!host) return std::nullopt;
  size_t rest = host->end;
  if (StartsAt(line, rest, " on ")) {
    std::optional<HostPort> resolver = HostPortAt(line, rest + 4);
    if (!resolver || !resolver->host.literal) return std::nullopt;
    std::string written(line.substr(rest + 4, resolver->end - rest - 4));
    resolvers.push_back(net::AddressForm(resolver->host.host, resolver->port));
    return NamedEndpoint{std::move(host->host), 0, std::move(written)};
  }
  if (rest < line.size() && line[rest] == ':') return NamedEndpoint{std::move(host->host), 0, ""};
  while (rest < line.size() && IsSpace(line[rest])) ++rest;
  if (rest == line.size()) return NamedEndpoint{std::move(host->host), 0, ""};
  return std::nullopt;
}

// The bytes of bytes[0..8) that are a space or ":", each as its byte's high
// bit, the first byte lowest: a zero byte of the word xor'ed with either is
// found without a carry between bytes, so none is found that is not there.
uint64_t Marks(const char* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
  auto zero_bytes = [](uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
  return zero_bytes(word ^ (kOnes * ' ')) | zero_bytes(word ^ (kOnes * ':'));
}

// Whether the word verb ends just before the space at `space`, a word of its own.
bool VerbBefore(std::string_view line, size_t space, std::string_view verb) {
  if (space < verb.size()) return false;
  size_t at = space - verb.size();
  return StartsAt(line, at, verb) && (at == 0 || !IsWordByte(line[at - 1]));
}

// The endpoint whose verb the space at `space` follows, if one does.
std::optional<NamedEndpoint> EndpointAfterVerb(std::string_view line, size_t space, Resolvers& resolvers) {
  // Told apart by their last letter: most spaces follow none of them.
  switch (space == 0 ? '\0' : line[space - 1]) {
    case 'l': return VerbBefore(line, space, "dial") ? DialAt(line, space - 4, resolvers) : std::nullopt;
    case 'd': return VerbBefore(line, space, "read") ? TransferAt(line, space - 4, 5, resolvers) : std::nullopt;
    case 'e': return VerbBefore(line, space, "write") ? TransferAt(line, space - 5, 6, resolvers) : std::nullopt;
    case 'p': return VerbBefore(line, space, "lookup") ? LookupAt(line, space - 6, resolvers) : std::nullopt;
    default: return std::nullopt;
  }
}

// Drops each endpoint's repeats, keeping where it first appears. A line names
// a few, compared pairwise; one naming thousands is sorted, so that it costs
// little more than reading it does.
void KeepFirstOfEach(std::vector<NamedEndpoint>& named) {
  if (named.size() <= kFewEndpoints) {
    for (size_t k = 1; k < named.size();) {
      if (std::find(named.begin(), named.begin() + k, named[k]) != named.begin() + k) {
        named.erase(named.begin() + k);
      } else {
        ++k;
      }
    }
    return;
  }
  std::vector<size_t> order(named.size());
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](size_t k) { return std::tie(named[k].host, named[k].port, named[k].resolver); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  std::vector<bool> repeat(named.size());
  for (size_t k = 1; k < order.size(); ++k) repeat[order[k]] = named[order[k]] == named[order[k - 1]];
  size_t kept = 0;
  for (size_t k = 0; k < named.size(); ++k) {
    if (repeat[k]) continue;
    if (kept != k) named[kept] = std::move(named[k]);
    ++kept;
  }
  named.resize(kept);
}

// Each address's role on its line: a resolver the line names as one, else
// beside a name, else a target. Sorted, so that a line naming thousands costs
// little more than reading it does.
void AssignRoles(std::vector<NamedEndpoint>& named, Resolvers& resolvers) {
  std::sort(resolvers.begin(), resolvers.end());
  bool names_a_name = std::any_of(named.begin(), named.end(), [](const NamedEndpoint& e) {
    return !net::ParseAddress(e.host).has_value();
  });
  if (!names_a_name && resolvers.empty()) return;
  for (NamedEndpoint& endpoint : named) {
    if (endpoint.port == 0 || !net::ParseAddress(endpoint.host)) continue;
    if (std::binary_search(resolvers.begin(), resolvers.end(), net::AddressForm(endpoint.host, endpoint.port))) {
      endpoint.role = EndpointRole::kResolver;
    } else if (names_a_name) {
      endpoint.role = EndpointRole::kNameAddress;
    }
  }
}

// Adds one line of `count` for endpoint, or drops it where the bound is reached.
void Count(NamedEndpoints& endpoints, const NamedEndpoint& endpoint, int64_t count) {
  // Every line is held against up to all those kept: the port and the host's
  // length first, then its bytes from the end, where addresses and the names
  // of one domain differ.
  size_t at = AddFirstSeen(
      endpoints, endpoint,
      [](const NamedEndpoint& kept, const NamedEndpoint& one) {
        return kept.port == one.port && kept.host.size() == one.host.size() &&
               std::equal(kept.host.rbegin(), kept.host.rend(), one.host.rbegin()) && kept.resolver == one.resolver;
      },
      [](const std::vector<NamedEndpoint>& kept, const NamedEndpoint&) { return kept.size() < kMaxNamedEndpoints; });
  if (at == kNotKept) return;
  if (at == endpoints.lines.size()) endpoints.lines.push_back(0);
  endpoints.lines[at] += count;
  endpoints.kept[at].role = std::min(endpoints.kept[at].role, endpoint.role);
}

}  // namespace

std::vector<NamedEndpoint> EndpointsNamedIn(std::string_view line) {
  std::vector<NamedEndpoint> named;
  Resolvers resolvers;
  // Every shape has a ":" (of "://") or a space (after its verb) where it can
  // be told: only those bytes are looked at further, found eight at a time.
  auto look_at = [&](size_t at) {
    std::optional<NamedEndpoint> endpoint =
        line[at] == ' ' ? EndpointAfterVerb(line, at, resolvers) : StartsAt(line, at, "://") ? UrlAt(line, at) : std::nullopt;
    if (!endpoint) return;
    if (named.empty()) named.reserve(4);  // room for what a line names, at once
    named.push_back(std::move(*endpoint));
  };
  size_t at = 0;
  for (; line.size() - at >= 8; at += 8) {
    for (uint64_t marks = Marks(line.data() + at); marks != 0; marks &= marks - 1) {
      look_at(at + static_cast<size_t>(std::countr_zero(marks)) / 8);
    }
  }
  for (; at < line.size(); ++at) {
    if (line[at] == ' ' || line[at] == ':') look_at(at);
  }
  KeepFirstOfEach(named);
  AssignRoles(named, resolvers);
  return named;
}

void AddEndpoints(NamedEndpoints& endpoints, std::string_view line) {
  for (const NamedEndpoint& endpoint : EndpointsNamedIn(line)) Count(endpoints, endpoint, 1);
}

void MergeEndpoints(NamedEndpoints& into, const NamedEndpoints& from) {
  for (size_t k = 0; k < from.kept.size(); ++k) Count(into, from.kept[k], from.lines[k]);
  into.more = into.more || from.more;
}

}  // namespace qv::check
