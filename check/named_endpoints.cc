#include "check/named_endpoints.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <optional>
#include <tuple>

namespace qv::check {
namespace {

// Log lines are raw bytes: every class here is ASCII, so a byte of a broken
// UTF-8 sequence is simply none of them.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWordByte(char c) { return IsAlpha(c) || IsDigit(c) || c == '_'; }
bool IsNameByte(char c) { return IsWordByte(c) || c == '.' || c == '-'; }
bool IsSchemeByte(char c) { return IsAlpha(c) || IsDigit(c) || c == '+' || c == '.' || c == '-'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsAt(std::string_view line, size_t at, std::string_view word) {
  return line.size() - at >= word.size() && line.compare(at, word.size(), word) == 0;
}

constexpr size_t kMaxName = 253;
// A name run longer than this is no host, trailing dots or not: it bounds the
// work one place of the line can cost.
constexpr size_t kMaxNameRun = 320;
// Inside brackets: an IPv6 address of at most 45 bytes, and its zone.
constexpr size_t kMaxBracketed = 80;
// The local side of a Go read or write error, "[v6%zone]:port" at most.
constexpr size_t kMaxLocal = 96;

// Whether text, with the zone already cut, is an address of family; if so,
// its canonical form. An IPv4 address inet_pton takes is written so already:
// four decimal parts without leading zeros.
std::optional<std::string> AddressLiteral(int family, std::string_view text) {
  std::array<char, INET6_ADDRSTRLEN> buffer{};
  if (text.empty() || text.size() >= buffer.size()) return std::nullopt;
  std::memcpy(buffer.data(), text.data(), text.size());
  std::array<unsigned char, sizeof(in6_addr)> binary{};
  if (inet_pton(family, buffer.data(), binary.data()) != 1) return std::nullopt;
  if (family == AF_INET) return std::string(text);
  std::array<char, INET6_ADDRSTRLEN> canonical{};
  if (inet_ntop(family, binary.data(), canonical.data(), canonical.size()) == nullptr) return std::nullopt;
  return std::string(canonical.data());
}

bool IsDottedDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || c == '.'; });
}

// A host name as the rules of names have it, lower-cased; a run of digits and
// dots is an IPv4 literal or nothing.
std::optional<std::string> HostName(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return std::nullopt;
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos) return std::nullopt;
  if (IsDottedDigits(name)) return AddressLiteral(AF_INET, name);
  std::string host(name);
  std::transform(host.begin(), host.end(), host.begin(), Lower);
  return host;
}

struct Host {
  std::string host;
  bool literal = false;  // an address, not a name
  size_t end = 0;        // just past it in the line
};

// The host at `at`: a name or IPv4 literal, trailing dots dropped, or an IPv6
// literal in brackets, its zone dropped.
std::optional<Host> HostAt(std::string_view line, size_t at) {
  if (at < line.size() && line[at] == '[') {
    size_t close = line.substr(0, std::min(line.size(), at + kMaxBracketed)).find(']', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = line.substr(at + 1, close - at - 1);
    size_t percent = inside.find('%');
    if (percent != std::string_view::npos) {
      std::string_view zone = inside.substr(percent + 1);
      if (zone.empty() || !std::all_of(zone.begin(), zone.end(), [](char c) { return IsNameByte(c) || c == '%'; })) {
        return std::nullopt;
      }
      inside = inside.substr(0, percent);
    }
    std::optional<std::string> address = AddressLiteral(AF_INET6, inside);
    if (!address) return std::nullopt;
    return Host{std::move(*address), true, close + 1};
  }
  size_t end = at;
  while (end < line.size() && IsNameByte(line[end])) {
    if (++end - at > kMaxNameRun) return std::nullopt;
  }
  // A name that runs on in bytes of another script is not this one.
  if (end < line.size() && static_cast<unsigned char>(line[end]) >= 0x80) return std::nullopt;
  std::string_view run = line.substr(at, end - at);
  // The end of a sentence, or the root written out: neither is part of the name.
  while (!run.empty() && run.back() == '.') run.remove_suffix(1);
  std::optional<std::string> name = HostName(run);
  if (!name) return std::nullopt;
  return Host{std::move(*name), IsDottedDigits(run), end};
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
    if (scheme.size() == name.size() &&
        std::equal(scheme.begin(), scheme.end(), name.begin(), [](char a, char b) { return Lower(a) == b; })) {
      return port;
    }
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
  std::optional<Host> host = HostAt(line, host_at);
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

// The transport word of Go's net.OpError, followed by `after`; past it, or npos.
size_t PastNetwork(std::string_view line, size_t at, char after) {
  for (std::string_view network : {"tcp4", "tcp6", "tcp", "udp4", "udp6", "udp"}) {
    if (StartsAt(line, at, network) && at + network.size() < line.size() && line[at + network.size()] == after) {
      return at + network.size() + 1;
    }
  }
  return std::string_view::npos;
}

// "dial tcp HOST:PORT"; "dial tcp: lookup …" names no address of its own.
std::optional<NamedEndpoint> DialAt(std::string_view line, size_t at) {
  size_t host_at = PastNetwork(line, at + 5, ' ');
  if (host_at == std::string_view::npos) return std::nullopt;
  std::optional<HostPort> remote = HostPortAt(line, host_at);
  if (!remote) return std::nullopt;
  return NamedEndpoint{std::move(remote->host.host), remote->port, ""};
}

// "read tcp LOCAL->REMOTE" or "write tcp LOCAL->REMOTE": the remote side.
std::optional<NamedEndpoint> TransferAt(std::string_view line, size_t at, size_t verb) {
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
  return NamedEndpoint{std::move(remote->host.host), remote->port, ""};
}

// "lookup HOST on RESOLVER", or "lookup HOST" ending in ":" or the line.
std::optional<NamedEndpoint> LookupAt(std::string_view line, size_t at) {
  std::optional<Host> host = HostAt(line, at + 7);
  if (!host) return std::nullopt;
  size_t rest = host->end;
  if (StartsAt(line, rest, " on ")) {
    std::optional<HostPort> resolver = HostPortAt(line, rest + 4);
    if (!resolver || !resolver->host.literal) return std::nullopt;
    std::string written(line.substr(rest + 4, resolver->end - rest - 4));
    return NamedEndpoint{std::move(host->host), 0, std::move(written)};
  }
  if (rest < line.size() && line[rest] == ':') return NamedEndpoint{std::move(host->host), 0, ""};
  while (rest < line.size() && IsSpace(line[rest])) ++rest;
  if (rest == line.size()) return NamedEndpoint{std::move(host->host), 0, ""};
  return std::nullopt;
}

// The endpoint whose shape starts at `at`, if one does.
std::optional<NamedEndpoint> EndpointAt(std::string_view line, size_t at) {
  if (line[at] == ':') return StartsAt(line, at, "://") ? UrlAt(line, at) : std::nullopt;
  if (at > 0 && IsWordByte(line[at - 1])) return std::nullopt;
  switch (line[at]) {
    case 'd': return StartsAt(line, at, "dial ") ? DialAt(line, at) : std::nullopt;
    case 'r': return StartsAt(line, at, "read ") ? TransferAt(line, at, 5) : std::nullopt;
    case 'w': return StartsAt(line, at, "write ") ? TransferAt(line, at, 6) : std::nullopt;
    case 'l': return StartsAt(line, at, "lookup ") ? LookupAt(line, at) : std::nullopt;
    default: return std::nullopt;
  }
}

// Drops each endpoint's repeats, keeping where it first appears. By sorting,
// so that a line naming thousands costs little more than reading it does.
void KeepFirstOfEach(std::vector<NamedEndpoint>& named) {
  if (named.size() < 2) return;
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

// Adds one line of `count` for endpoint, or drops it where the bound is reached.
void Count(NamedEndpoints& endpoints, const NamedEndpoint& endpoint, int64_t count) {
  auto found = std::find(endpoints.kept.begin(), endpoints.kept.end(), endpoint);
  if (found != endpoints.kept.end()) {
    endpoints.lines[found - endpoints.kept.begin()] += count;
  } else if (endpoints.kept.size() == kMaxNamedEndpoints) {
    endpoints.more = true;
  } else {
    endpoints.kept.push_back(endpoint);
    endpoints.lines.push_back(count);
  }
}

}  // namespace

std::vector<NamedEndpoint> EndpointsNamedIn(std::string_view line) {
  std::vector<NamedEndpoint> named;
  for (size_t at = 0; at < line.size(); ++at) {
    if (std::optional<NamedEndpoint> endpoint = EndpointAt(line, at)) named.push_back(std::move(*endpoint));
  }
  KeepFirstOfEach(named);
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
