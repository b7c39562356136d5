// Tests: proxy URLs as Go parses them, credentials never kept; NO_PROXY's
// rules as Go's useProxy applies them; an environment block read as Go reads its variables.
#include "net/proxy_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::net {
namespace {

using namespace std::string_literals;

TEST(ProxyUrl, KeepsSchemeHostAndPortOnly) {
  struct Case {
    std::string value;
    std::optional<ProxyAddress> proxy;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3128", ProxyAddress{"http", "127.0.0.1", 3128}},
      {"http://user:pass@127.0.0.1:3128", ProxyAddress{"http", "127.0.0.1", 3128}},
      // The password may hold an "@": the credentials end at the last one.
      {"http://user:p@ss@proxy.example.com:8080/path?token=x", ProxyAddress{"http", "proxy.example.com", 8080}},
      {"HTTPS://Proxy.Example.COM", ProxyAddress{"https", "proxy.example.com", 443}},
      {"http://proxy.example.com", ProxyAddress{"http", "proxy.example.com", 80}},
      {"http://proxy.example.com:", ProxyAddress{"http", "proxy.example.com", 80}},
      {"socks5://10.0.0.1", ProxyAddress{"socks5", "10.0.0.1", 1080}},
      {"socks5h://u@10.0.0.1:9050", ProxyAddress{"socks5h", "10.0.0.1", 9050}},
      // No scheme: Go takes it as http.
      {"127.0.0.1:3128", ProxyAddress{"http", "127.0.0.1", 3128}},
      {"user:pass@proxy:3128", ProxyAddress{"http", "proxy", 3128}},
      {"http://[2001:DB8::1]:3128", ProxyAddress{"http", "2001:db8::1", 3128}},
      {"http://[2001:db8::1]", ProxyAddress{"http", "2001:db8::1", 80}},
      {"ftp://proxy:21", std::nullopt},
      {"http://", std::nullopt},
      {"http://user:pass@", std::nullopt},
      {"http://proxy:port", std::nullopt},
      {"http://proxy:0", std::nullopt},
      {"http://proxy:65536", std::nullopt},
      {"http://[2001:db8::1", std::nullopt},
      {"http://[proxy]:80", std::nullopt},
      {"http://::1:80", std::nullopt},
      {"http://pro xy:80", std::nullopt},
      {"http://proxy:80\n", std::nullopt},
      {"http://user:pa/ss@proxy:80", std::nullopt},  // the "/" ends the authority at "user:pa"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseProxyUrl(c.value), c.proxy) << c.value;
  }
}

// host:port against NO_PROXY: whether the request goes through the proxy.
TEST(NoProxy, MatchesAsGoDoes) {
  struct Case {
    std::string no_proxy;
    std::string host;
    int port;
    bool proxied;
  };
  const Case cases[] = {
      {"", "vlt.example.com", 443, true},
      {"*", "vlt.example.com", 443, false},
      {"other.com,*", "vlt.example.com", 443, false},
      // A domain matches itself and its sub-domains, on a label's boundary or not, as Go's suffix test does.
      {"example.com", "example.com", 443, false},
      {"example.com", "vlt.example.com", 443, false},
      {"example.com", "badexample.com", 443, true},
      {".example.com", "example.com", 443, true},
      {".example.com", "vlt.example.com", 443, false},
      {"*.example.com", "vlt.example.com", 443, false},
      {"*.example.com", "example.com", 443, true},
      {" Example.COM ", "vlt.example.com", 443, false},
      {"foo.com, ,example.com", "vlt.example.com", 443, false},
      // A port narrows an entry to requests on it.
      {"example.com:443", "vlt.example.com", 443, false},
      {"example.com:80", "vlt.example.com", 443, true},
      {"example.com:", "vlt.example.com", 443, false},
      // Addresses and blocks match address literals only.
      {"192.0.2.10", "192.0.2.10", 443, false},
      {"192.0.2.10", "192.0.2.11", 443, true},
      {"192.0.2.10:80", "192.0.2.10", 443, true},
      {"192.0.2.10:443", "192.0.2.10", 443, false},
      {"192.0.2.0/24", "192.0.2.77", 443, false},
      {"192.0.2.0/24", "192.0.3.1", 443, true},
      {"192.0.2.0/24", "vlt.example.com", 443, true},
      {"10.0.0.0/8", "10.200.1.1", 1883, false},
      {"2001:db8::/32", "2001:db8:1::5", 443, false},
      {"2001:db8::/32", "2001:db9::5", 443, true},
      {"2001:db8::1", "2001:db8::1", 443, false},
      {"[2001:db8::1]:443", "2001:db8::1", 443, false},
      {"[2001:db8::1]:80", "2001:db8::1", 443, true},
      {"::ffff:192.0.2.1", "192.0.2.1", 443, false},
      // Go's domain rules read an address as text too.
      {"0.2.10", "192.0.2.10", 443, false},
      // What Go passes over: a port without a host, a bad block.
      {":443", "vlt.example.com", 443, true},
      {"192.0.2.0/33", "192.0.2.1", 443, true},
      // Never through a proxy: localhost and loopback, whatever NO_PROXY says.
      {"", "localhost", 443, false},
      {"", "127.0.0.1", 3128, false},
      {"", "127.8.9.10", 443, false},
      {"", "::1", 443, false},
      {"", "localhost.example.com", 443, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsesProxy(ParseNoProxy(c.no_proxy), c.host, c.port), c.proxied)
        << "NO_PROXY=" << c.no_proxy << " " << c.host << ":" << c.port;
  }
}

TEST(ProxyEnvironment, ReadsTheNamesGoReadsInItsOrder) {
  auto block = [](std::vector<std::string> entries) {
    std::string text;
    for (const std::string& entry : entries) text += entry + '\0';
    return text;
  };
  const ProxyAddress upper{"http", "upper", 1}, lower{"http", "lower", 2};
  struct Case {
    const char* name;
    std::string environ;
    std::optional<ProxyAddress> https, http;
    std::vector<std::string> unparsed;
    bool no_proxy_matches_vlt;  // NO_PROXY names vlt.example.com
  };
  const Case cases[] = {
      {"nothing set", block({"PATH=/bin", "HOME=/root"}), {}, {}, {}, false},
      {"upper case before lower", block({"https_proxy=lower:2", "HTTPS_PROXY=upper:1"}), upper, {}, {}, false},
      {"an empty upper case is unset", block({"HTTPS_PROXY=", "https_proxy=lower:2"}), lower, {}, {}, false},
      {"the first of a name counts", block({"HTTP_PROXY=upper:1", "HTTP_PROXY=lower:2"}), {}, upper, {}, false},
      {"https and http apart", block({"HTTP_PROXY=lower:2", "HTTPS_PROXY=upper:1"}), upper, lower, {}, false},
      {"ALL_PROXY is not read", block({"ALL_PROXY=socks5://upper:1", "all_proxy=upper:1"}), {}, {}, {}, false},
      {"no_proxy when NO_PROXY is unset", block({"no_proxy=example.com", "HTTPS_PROXY=upper:1"}), upper, {}, {}, true},
      {"NO_PROXY before no_proxy", block({"no_proxy=example.com", "NO_PROXY=other.com"}), {}, {}, {}, false},
      {"what does not parse is named, the other read",
       block({"https_proxy=ftp://user:secret@proxy:21", "HTTP_PROXY=upper:1"}), {}, upper, {"https_proxy"}, false},
      {"both unparsed", block({"HTTPS_PROXY=http://user:secret@", "http_proxy=http://x:y"}), {}, {},
       {"HTTPS_PROXY", "http_proxy"}, false},
      {"an entry without '=' or cut short", block({"HTTPS_PROXY", "X"}) + "HTTP_PROXY=upper:1", {}, upper, {}, false},
  };
  for (const Case& c : cases) {
    ProxySettings settings = ProxySettingsFromEnviron(c.environ);
    EXPECT_EQ(settings.https, c.https) << c.name;
    EXPECT_EQ(settings.http, c.http) << c.name;
    EXPECT_EQ(settings.unparsed, c.unparsed) << c.name;
    EXPECT_EQ(!UsesProxy(settings.no_proxy, "vlt.example.com", 443), c.no_proxy_matches_vlt) << c.name;
  }
}

TEST(ProxyEnvironment, TheProxyARequestTakes) {
  ProxySettings settings = ProxySettingsFromEnviron(
      "HTTPS_PROXY=http://u:p@192.0.2.1:3128\0HTTP_PROXY=192.0.2.2:8080\0NO_PROXY=.internal,10.0.0.0/8\0"s);
  const ProxyAddress https{"http", "192.0.2.1", 3128}, http{"http", "192.0.2.2", 8080};
  EXPECT_EQ(ProxyFor(settings, "https", "vlt.example.com", 443), https);
  EXPECT_EQ(ProxyFor(settings, "http", "depot.example.com", 80), http);
  EXPECT_EQ(ProxyFor(settings, "https", "vlt.internal", 443), std::nullopt);
  EXPECT_EQ(ProxyFor(settings, "https", "10.1.2.3", 443), std::nullopt);
  EXPECT_EQ(ProxyFor(settings, "tcp", "mqtt.example.com", 1883), std::nullopt);
  EXPECT_EQ(ProxyFor(ProxySettings{}, "https", "vlt.example.com", 443), std::nullopt);
}

}  // namespace
}  // namespace qv::net
