// The proxy a Go HTTP client takes for a request, as net/http's
// ProxyFromEnvironment reads its environment. Pure; a proxy URL's user and password are never kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net {

// Where a proxy is: all of a proxy URL that is kept. Its user and password,
// path and query are dropped as it is parsed, so no copy of them outlives the parse.
struct ProxyAddress {
  std::string scheme;  // "http", "https", "socks5" or "socks5h"
  std::string host;    // a name in lower case, or an address literal (IPv6 without brackets)
  int port = 0;        // as written, else the scheme's (80, 443, 1080)

  bool operator==(const ProxyAddress&) const = default;
};

// One entry of NO_PROXY as Go reads it: "*", an address or a CIDR block, or a
// domain and its sub-domains, each with an optional port.
struct NoProxyRule {
  enum class Kind { kAll, kCidr, kAddress, kDomain };
  Kind kind = Kind::kAll;
  std::string host;         // kAddress, kCidr: the address as parsed; kDomain: ".suffix"
  int prefix = 0;           // kCidr: the block's length in bits
  bool match_host = false;  // kDomain: written without a leading dot, so the name itself matches too
  std::string port;         // as written; empty: any port (kAddress, kDomain)
};

// The proxy settings of an environment.
struct ProxySettings {
  std::optional<ProxyAddress> https;  // HTTPS_PROXY, else https_proxy: https requests
  std::optional<ProxyAddress> http;   // HTTP_PROXY, else http_proxy: http requests
  std::vector<NoProxyRule> no_proxy;  // NO_PROXY, else no_proxy
  // The variables set to what is no proxy URL, by name, in the order above;
  // ignored, as the client ignores them.
  std::vector<std::string> unparsed;
};

// value as Go parses a proxy URL: a scheme of http, https, socks5 or socks5h,
// or none (http is taken), a host and an optional port; none where it is no
// such URL (another scheme, no host, a port that is no port, a control byte).
std::optional<ProxyAddress> ParseProxyUrl(std::string_view value);

// NO_PROXY's comma-separated entries; entries Go ignores are dropped.
std::vector<NoProxyRule> ParseNoProxy(std::string_view value);

// The settings an environment block holds (/proc/PID/environ: NUL-separated
// NAME=VALUE entries, the first of a name counting, as Go's os.Getenv reads
// them). Of each pair the upper-case name is read first; an empty value counts as unset.
// ALL_PROXY is not read: Go's net/http never reads it.
ProxySettings ProxySettingsFromEnviron(std::string_view environ);

// Whether a request to host (lower case; an IPv6 literal without brackets) on
// port goes through a proxy by rules, as Go's useProxy decides: never for
// "localhost" or a loopback address, else unless an entry matches.
bool UsesProxy(const std::vector<NoProxyRule>& rules, std::string_view host, int port);

// The proxy a request of scheme ("https" or "http"; any other takes none) to
// host and port goes through under settings; none where it goes direct.
std::optional<ProxyAddress> ProxyFor(const ProxySettings& settings, std::string_view scheme, std::string_view host,
                                     int port);

}  // namespace qv::net
