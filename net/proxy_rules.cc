#include "net/proxy_rules.h"

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "net/lookup.h"
#include "util/ascii.h"

namespace qv::net {
namespace {

// An address's bytes as Go's net.IP compares them: 4 for IPv4, and for an
// IPv4-mapped IPv6 address too; 16 for other IPv6. None for a name, or a
// literal with a zone, which Go's ParseIP refuses.
std::optional<std::vector<uint8_t>> IpBytes(std::string_view text) {
  std::optional<SocketAddress> address = ParseAddress(text);
  if (!address || !address->zone.empty()) return std::nullopt;
  if (address->storage.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address->storage);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&v4->sin_addr);
    return std::vector<uint8_t>(bytes, bytes + 4);
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address->storage);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&v6->sin6_addr);
  if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return std::vector<uint8_t>(bytes + 12, bytes + 16);
  return std::vector<uint8_t>(bytes, bytes + 16);
}

bool IsLoopback(const std::vector<uint8_t>& ip) {
  if (ip.size() == 4) return ip[0] == 127;
  static constexpr std::array<uint8_t, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::equal(ip.begin(), ip.end(), kLoopback6.begin());
}

// Whether the first bits of a and b agree (same length).
bool SamePrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bits) {
  for (size_t k = 0; bits > 0; ++k, bits -= 8) {
    uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((a[k] & mask) != (b[k] & mask)) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// Go's net.SplitHostPort: "host:port" or "[host]:port", the port possibly
// empty; none where the text has no port, or a colon too many.
std::optional<std::pair<std::string_view, std::string_view>> SplitHostPort(std::string_view text) {
  std::string_view host, port;
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  auto bracket = [](std::string_view part) { return part.find_first_of("[]") != std::string_view::npos; };
  if (bracket(host) || bracket(port)) return std::nullopt;
  return std::make_pair(host, port);
}

bool IsHostByte(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '.' ||
         c == '_';
}

// A URL's scheme: a letter, then letters, digits, "+", "-" or ".".
bool IsScheme(std::string_view text) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return !text.empty() && alpha(text.front()) && std::all_of(text.begin(), text.end(), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// A port as a URL writes it: decimal digits of 1 to 65535; 0 for what is none.
int PortOf(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return 0;
  return port;
}

int DefaultPort(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "socks5" || scheme == "socks5h") return 1080;
  return 80;
}

// The value of the first of names set to something other than empty; none where none is.
std::optional<std::pair<std::string, std::string_view>> FirstSet(
    const std::vector<std::pair<std::string_view, std::string_view>>& environment,
    std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    for (const auto& [key, value] : environment) {
      if (key != name) continue;
      if (!value.empty()) return std::make_pair(std::string(name), value);
      break;  // the first of a name counts, even empty
    }
  }
  return std::nullopt;
}

// entry as Go's net.ParseCIDR reads a block: an address without a zone, "/"
// and a length that fits its family; none where it is no block.
std::optional<NoProxyRule> CidrRule(std::string_view entry) {
  size_t slash = entry.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view address = entry.substr(0, slash), length = entry.substr(slash + 1);
  std::optional<std::vector<uint8_t>> ip = IpBytes(address);
  bool v4 = address.find(':') == std::string_view::npos;
  int bits = -1;
  auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bits);
  if (!ip || ip->size() != (v4 ? 4u : 16u) || length.empty() || error != std::errc() ||
      end != length.data() + length.size() || bits < 0 || bits > (v4 ? 32 : 128)) {
    return std::nullopt;
  }
  return NoProxyRule{NoProxyRule::Kind::kCidr, std::string(address), bits, false, ""};
}

}  // namespace

std::optional<ProxyAddress> ParseProxyUrl(std::string_view value) {
  // Go's url.Parse refuses every control byte, wherever it stands.
  auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  if (std::any_of(value.begin(), value.end(), control)) return std::nullopt;
  ProxyAddress proxy{"http", "", 0};
  std::string_view rest = value;
  if (size_t sep = value.find("://"); sep != std::string_view::npos && IsScheme(value.substr(0, sep))) {
    std::string scheme = AsciiLowered(value.substr(0, sep));
    // Go tries a URL of another scheme again behind "http://", and takes its
    // scheme for a host with an empty port ("ftp:"): a proxy no client reaches.
    // Such a value is no proxy here.
    if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") return std::nullopt;
    proxy.scheme = scheme;
    rest.remove_prefix(sep + 3);
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The credentials end at the last "@" of the authority, as Go reads them; they are skipped here, never copied.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
    std::optional<SocketAddress> address = ParseAddress(host);
    if (!address || address->storage.ss_family != AF_INET6 || !address->zone.empty()) return std::nullopt;
    proxy.host = AddressText(*address);
  } else {
    if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      // A colon before no port is allowed, as Go allows it ("host:").
      if (!port.empty() && PortOf(port) == 0) return std::nullopt;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostByte)) return std::nullopt;
    proxy.host = AsciiLowered(host);
  }
  proxy.port = port.empty() ? DefaultPort(proxy.scheme) : PortOf(port);
  if (proxy.port == 0) return std::nullopt;
  return proxy;
}

std::vector<NoProxyRule> ParseNoProxy(std::string_view value) {
  std::vector<NoProxyRule> rules;
  for (size_t start = 0; start <= value.size();) {
    size_t comma = std::min(value.find(',', start), value.size());
    std::string entry = AsciiLowered(Trimmed(value.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    // "*" alone decides every request, whatever else the list holds.
    if (entry == "*") return {NoProxyRule{}};
    if (std::optional<NoProxyRule> block = CidrRule(entry)) {
      rules.push_back(std::move(*block));
      continue;
    }
    std::string_view host = entry, port;
    if (auto split = SplitHostPort(entry)) {
      std::tie(host, port) = *split;
      if (host.empty()) continue;  // ":80": no host, which Go passes over
    }
    if (IpBytes(host)) {
      rules.push_back({NoProxyRule::Kind::kAddress, std::string(host), 0, false, std::string(port)});
      continue;
    }
    // "*.example.com" and ".example.com" name the sub-domains; "example.com" the name too.
    if (host.starts_with("*.")) host.remove_prefix(1);
    bool match_host = !host.starts_with('.');
    std::string suffix(match_host ? "." : "");
    suffix.append(host);
    rules.push_back({NoProxyRule::Kind::kDomain, std::move(suffix), 0, match_host, std::string(port)});
  }
  return rules;
}

bool UsesProxy(const std::vector<NoProxyRule>& rules, std::string_view host, int port) {
  if (host == "localhost") return false;
  std::optional<std::vector<uint8_t>> ip = IpBytes(host);
  if (ip && IsLoopback(*ip)) return false;
  std::string lowered = AsciiLowered(Trimmed(host));
  std::string port_text = std::to_string(port);
  for (const NoProxyRule& rule : rules) {
    auto port_matches = [&] { return rule.port.empty() || rule.port == port_text; };
    switch (rule.kind) {
      case NoProxyRule::Kind::kAll: return false;
      case NoProxyRule::Kind::kCidr: {
        std::optional<std::vector<uint8_t>> block = IpBytes(rule.host);
        // Go's IPNet.Contains: an address of the block's own family only.
        if (ip && block && ip->size() == block->size() && SamePrefix(*ip, *block, rule.prefix)) return false;
        break;
      }
      case NoProxyRule::Kind::kAddress:
        if (ip && IpBytes(rule.host) == ip && port_matches()) return false;
        break;
      case NoProxyRule::Kind::kDomain:
        // Go matches domains against addresses too, by their text.
        if ((lowered.ends_with(rule.host) || (rule.match_host && lowered == std::string_view(rule.host).substr(1))) &&
            port_matches()) {
          return false;
        }
        break;
    }
  }
  return true;
}

ProxySettings ProxySettingsFromEnviron(std::string_view environ) {
  // Only the names read are looked at; every other entry is passed over.
  std::vector<std::pair<std::string_view, std::string_view>> wanted;
  constexpr std::string_view kNames[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                                         "NO_PROXY",    "no_proxy"};
  while (!environ.empty()) {
    size_t end = std::min(environ.find('\0'), environ.size());
    std::string_view entry = environ.substr(0, end);
    environ.remove_prefix(std::min(end + 1, environ.size()));
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = entry.substr(0, equals);
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) continue;
    wanted.emplace_back(name, entry.substr(equals + 1));
  }
  ProxySettings settings;
  auto proxy = [&](std::initializer_list<std::string_view> names, std::optional<ProxyAddress>& into) {
    auto set = FirstSet(wanted, names);
    if (!set) return;
    into = ParseProxyUrl(set->second);
    if (!into) settings.unparsed.push_back(set->first);
  };
  proxy({"HTTPS_PROXY", "https_proxy"}, settings.https);
  proxy({"HTTP_PROXY", "http_proxy"}, settings.http);
  if (auto set = FirstSet(wanted, {"NO_PROXY", "no_proxy"})) settings.no_proxy = ParseNoProxy(set->second);
  return settings;
}

std::optional<ProxyAddress> ProxyFor(const ProxySettings& settings, std::string_view scheme, std::string_view host,
                                     int port) {
  const std::optional<ProxyAddress>& proxy = scheme == "https" ? settings.https
                                             : scheme == "http" ? settings.http
                                                                : std::optional<ProxyAddress>{};
  if (!proxy || !UsesProxy(settings.no_proxy, host, port)) return std::nullopt;
  return proxy;
}

}  // namespace qv::net
