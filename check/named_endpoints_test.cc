// The endpoints read from the shapes log lines of network failures really take,
// and how one problem's endpoints are counted and bounded.
#include "check/named_endpoints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::check {
namespace {

std::string Describe(const std::vector<NamedEndpoint>& endpoints) {
  std::string text;
  for (const NamedEndpoint& e : endpoints) {
    text += "(" + e.host + " " + std::to_string(e.port) + (e.resolver.empty() ? "" : " on " + e.resolver) + ")";
  }
  return text;
}

TEST(EndpointsNamedIn, RealLineShapes) {
  const std::string kLong(64 << 10, 'a');
  std::string twelve_twice;
  std::vector<NamedEndpoint> twelve;
  for (int round = 0; round < 2; ++round) {
    for (int k = 12; k >= 1; --k) {
      twelve_twice += "dial tcp 10.0.0." + std::to_string(k) + ":80: i/o timeout; ";
      if (round == 0) twelve.push_back({"10.0.0." + std::to_string(k), 80, ""});
    }
  }
  const struct {
    const char* name;
    std::string line;
    std::vector<NamedEndpoint> want;
  } cases[] = {
      {"Windows: refused dial",
       "dial tcp 203.0.113.9:443: connectex: No connection could be made because the target machine actively "
       "refused it.",
       {{"203.0.113.9", 443, ""}}},
      {"Windows: reset read, the remote side only",
       "read tcp 192.168.1.5:50123->203.0.113.9:443: wsarecv: An existing connection was forcibly closed by the "
       "remote host.",
       {{"203.0.113.9", 443, ""}}},
      {"Go: write, IPv6 on both sides",
       "write tcp [2001:db8::2]:41000->[2001:DB8:0::5]:8883: write: connection reset by peer",
       {{"2001:db8::5", 8883, ""}}},
      {"Go: dial over UDP to a name", "dial udp4 NTP.Example.org:123: i/o timeout", {{"ntp.example.org", 123, ""}}},
      {"Go: dial timeout", "dial tcp 198.51.100.7:1883: i/o timeout", {{"198.51.100.7", 1883, ""}}},
      {"Go: dial that looked up first names only the lookup",
       "dial tcp: lookup depot.example.com: no such host", {{"depot.example.com", 0, ""}}},
      {"Go: lookup on the stub resolver",
       "lookup depot.cn-hangzhou.example.com on 127.0.0.53:53: server misbehaving",
       {{"depot.cn-hangzhou.example.com", 0, "127.0.0.53:53"}}},
      {"Go: lookup on an IPv6 resolver", "lookup a.example.com on [::1]:53: no such host",
       {{"a.example.com", 0, "[::1]:53"}}},
      {"Go: lookup at the end of the line", "giving up after lookup A.example.com\r", {{"a.example.com", 0, ""}}},
      {"a lookup followed by prose names nothing", "lookup failed for depot.example.com", {}},
      {"a lookup on a resolver without a port names nothing", "lookup a.example.com on 127.0.0.53: refused", {}},
      {"quoted URL with a path",
       "Post \"https://vlt.cn-hangzhou.example.com/api/v1\": net/http: TLS handshake timeout",
       {{"vlt.cn-hangzhou.example.com", 443, ""}}},
      {"URL with a port, userinfo passed over", "GET http://user:p@ss@10.1.2.3:8080/x: connection refused",
       {{"10.1.2.3", 8080, ""}}},
      {"schemes in any case take their port", "MQTTS://broker.example.com failed; WS://b.example.com too",
       {{"broker.example.com", 8883, ""}, {"b.example.com", 80, ""}}},
      // A link-local address means nothing without its zone: it is kept as
      // written, and in a URL it stands after "%25".
      {"IPv6 URL without a port, its zone kept", "connect to https://[FE80::1%25eth0]/ failed",
       {{"fe80::1%eth0", 443, ""}}},
      {"IPv6 URL whose zone is written without %25", "https://[fe80::1%eth0]:8443/x", {{"fe80::1%eth0", 8443, ""}}},
      {"Go: dial to a link-local address and its zone", "dial tcp [fe80::1%eth0]:443: connect: invalid argument",
       {{"fe80::1%eth0", 443, ""}}},
      {"Go: a numeric zone, and %25 outside a URL is the zone's own",
       "read tcp [fe80::2%2]:40000->[fe80::1%2]:443: x; dial tcp [fe80::3%25a]:80: y",
       {{"fe80::1%2", 443, ""}, {"fe80::3%25a", 80, ""}}},
      {"the same address on two interfaces is two endpoints",
       "dial tcp [fe80::1%eth0]:443: x; dial tcp [fe80::1%eth1]:443: y; dial tcp [fe80::1]:443: z",
       {{"fe80::1%eth0", 443, ""}, {"fe80::1%eth1", 443, ""}, {"fe80::1", 443, ""}}},
      {"a zone that is empty or holds other bytes names nothing",
       "dial tcp [fe80::1%]:443: x https://[fe80::1%25]/ dial tcp [fe80::1%e/0]:80: dial tcp [fe80::1%a%b]:80: "
       "dial tcp [10.0.0.1]:80: y",
       {}},
      {"IPv6 URL with a port", "wss://[2001:db8::1]:9443/socket: i/o timeout", {{"2001:db8::1", 9443, ""}}},
      {"an unknown scheme without a port names nothing", "ftp://files.example.com/a: i/o timeout", {}},
      {"an unknown scheme with a port does", "redis://cache.example.com:6379: no route to host",
       {{"cache.example.com", 6379, ""}}},
      {"the scheme is the whole run before ://", "xhttps://a.example.com 1http://b.example.com",
       {{"b.example.com", 80, ""}}},
      {"a URL and a dial on one line, in order",
       "Get \"https://depot.example.com:8443/v1\": dial tcp 203.0.113.9:8443: i/o timeout",
       {{"depot.example.com", 8443, ""}, {"203.0.113.9", 8443, ""}}},
      {"the same endpoint twice is one", "dial tcp 10.0.0.1:80: x; dial tcp 10.0.0.1:80: y", {{"10.0.0.1", 80, ""}}},
      {"many on one line, each once where it first appears", twelve_twice, twelve},
      {"trailing dot and punctuation leave the host whole",
       "could not reach http://depot.example.com. Then dial tcp host.example.com.:443, gave up",
       {{"depot.example.com", 80, ""}, {"host.example.com", 443, ""}}},
      {"a port out of range drops the endpoint", "dial tcp 10.0.0.1:65536: x https://a.example.com:0/", {}},
      {"a port running into a word drops the endpoint", "dial tcp 10.0.0.1:80ab: x", {}},
      {"dotted digits that are no IPv4 address", "dial tcp 10.0.0.256:80: x; https://1.2.3/", {}},
      {"an empty label", "https://a..example.com/ dial tcp .example.com:80: x", {}},
      {"a name longer than 253 bytes", "https://" + std::string(254, 'a') + "/", {}},
      {"a name running into another script", "https://depot.example\xc3\xa9.com/", {}},
      {"a bracketed host that is no IPv6 address", "https://[depot.example.com]/ dial tcp [::g]:80: x", {}},
      {"words that only end in a verb", "redial tcp 10.0.0.1:80: x; nslookup a.example.com", {}},
      {"garbage bytes around an endpoint",
       std::string("\xff\xfe\0\x80://\xc3(dial tcp 10.0.0.1:443: \0\xff", 34),
       {{"10.0.0.1", 443, ""}}},
      {"a 64 KiB line of name bytes", "https://" + kLong + " lookup " + kLong, {}},
      {"nothing at all", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(EndpointsNamedIn(c.line)), Describe(c.want)) << c.name;
  }
}

std::string Roles(const std::vector<NamedEndpoint>& endpoints) {
  static const char* const kRoles[] = {"target", "name_address", "resolver"};
  std::string text;
  for (const NamedEndpoint& e : endpoints) {
    text += "(" + e.host + " " + std::to_string(e.port) + " " + kRoles[static_cast<size_t>(e.role)] + ")";
  }
  return text;
}

// What a test of each endpoint would mean: a name and an address no name
// stands beside are targets; an address beside a name is what the name gave
// then; a lookup's resolver is no endpoint of the service.
TEST(EndpointsNamedIn, RolesFromTheRestOfTheLine) {
  const struct {
    const char* name;
    std::string line;
    std::string want;
  } cases[] = {
      {"an address alone", "dial tcp 203.0.113.9:443: i/o timeout", "(203.0.113.9 443 target)"},
      {"a URL's name and the address it dialled",
       "Get \"https://vlt.cn-hangzhou.example.com/v1\": dial tcp 203.0.113.9:443: connect: connection refused",
       "(vlt.cn-hangzhou.example.com 443 target)(203.0.113.9 443 name_address)"},
      {"a lookup timeout: its resolver twice, neither a target",
       "dial tcp: lookup mqtt-vpc.vlt.cn-hangzhou.example.com on 127.0.0.9:53: read udp "
       "127.0.0.1:36605->127.0.0.9:53: i/o timeout",
       "(mqtt-vpc.vlt.cn-hangzhou.example.com 0 target)(127.0.0.9 53 resolver)"},
      {"an IPv6 resolver written long", "lookup a.example.com on [2001:DB8::0:53]:53: read udp [::1]:4->[2001:db8::53]:53: x",
       "(a.example.com 0 target)(2001:db8::53 53 resolver)"},
      {"UDP to port 53 without a lookup is still a resolver", "read udp 10.0.0.2:5000->10.0.0.53:53: i/o timeout",
       "(10.0.0.53 53 resolver)"},
      {"TCP to port 53 is a target", "dial tcp 10.0.0.53:53: connection refused", "(10.0.0.53 53 target)"},
      {"a URL naming its address is a target", "Get \"https://203.0.113.9/x\": dial tcp 203.0.113.9:443: x",
       "(203.0.113.9 443 target)"},
      {"a URL and its lookup, the same name twice",
       "tcp://mqtt.vlt.cn-hangzhou.example.com:1883: dial tcp: lookup mqtt.vlt.cn-hangzhou.example.com: Temporary "
       "failure in name resolution",
       "(mqtt.vlt.cn-hangzhou.example.com 1883 target)(mqtt.vlt.cn-hangzhou.example.com 0 target)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Roles(EndpointsNamedIn(c.line)), c.want) << c.name;
}

// Over many lines the role any line gave as a target holds.
TEST(NamedEndpoints, ATargetOnAnyLineIsATarget) {
  NamedEndpoints endpoints;
  AddEndpoints(endpoints, "Get \"https://a.example.com/\": dial tcp 203.0.113.9:443: x");
  AddEndpoints(endpoints, "dial tcp 203.0.113.9:443: y");
  AddEndpoints(endpoints, "Get \"https://a.example.com/\": dial tcp 203.0.113.7:443: x");
  NamedEndpoints merged;
  AddEndpoints(merged, "Get \"https://a.example.com/\": dial tcp 203.0.113.7:443: x");
  MergeEndpoints(merged, endpoints);
  const char* kWant = "(a.example.com 443 target)(203.0.113.9 443 target)(203.0.113.7 443 name_address)";
  EXPECT_EQ(Roles(endpoints.kept), kWant);
  EXPECT_EQ(Roles(merged.kept), "(a.example.com 443 target)(203.0.113.7 443 name_address)(203.0.113.9 443 target)");
}

// One problem's endpoints as one line: how many are kept, the first three with
// their lines, and whether any was dropped.
std::string Summary(const NamedEndpoints& endpoints) {
  std::string text = std::to_string(endpoints.kept.size()) + " kept";
  for (size_t k = 0; k < endpoints.kept.size() && k < 3; ++k) {
    text.append(" ").append(Describe({endpoints.kept[k]})).append("x").append(std::to_string(endpoints.lines.at(k)));
  }
  return text + (endpoints.more ? " more" : "");
}

NamedEndpoints FromLines(const std::vector<std::string>& lines) {
  NamedEndpoints endpoints;
  for (const std::string& line : lines) AddEndpoints(endpoints, line);
  return endpoints;
}

std::string Dial(int k) { return "dial tcp 10.0.0." + std::to_string(k) + ":443: i/o timeout"; }

std::vector<std::string> Dials(int from, int to) {
  std::vector<std::string> lines;
  for (int k = from; k <= to; ++k) lines.push_back(Dial(k));
  return lines;
}

TEST(NamedEndpoints, AddCountsLinesAndKeepsTheFirst32) {
  std::vector<std::string> forty_then_first = Dials(1, 40);
  forty_then_first.push_back(Dial(1));
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string want;
  } cases[] = {
      {"a line naming none", {"i/o timeout"}, "0 kept"},
      {"distinct in order, a line counted once per endpoint",
       {Dial(2), Dial(1) + " " + Dial(2), Dial(2) + " " + Dial(2)},
       "2 kept (10.0.0.2 443)x3 (10.0.0.1 443)x1"},
      {"a lookup's resolver tells it apart",
       {"lookup a.example.com on 127.0.0.53:53: x", "lookup a.example.com: x"},
       "2 kept (a.example.com 0 on 127.0.0.53:53)x1 (a.example.com 0)x1"},
      {"past 32 further ones are dropped", Dials(1, 40), "32 kept (10.0.0.1 443)x1 (10.0.0.2 443)x1 (10.0.0.3 443)x1 more"},
      {"a kept one still counts once full", forty_then_first,
       "32 kept (10.0.0.1 443)x2 (10.0.0.2 443)x1 (10.0.0.3 443)x1 more"},
  };
  for (const auto& c : cases) EXPECT_EQ(Summary(FromLines(c.lines)), c.want) << c.name;
}

TEST(NamedEndpoints, MergeAppendsSumsAndBounds) {
  NamedEndpoints dropped = FromLines({Dial(1)});
  dropped.more = true;
  const struct {
    const char* name;
    NamedEndpoints into, from;
    std::string want;
  } cases[] = {
      {"from's after into's, lines of both summed", FromLines({Dial(1), Dial(2), Dial(2)}),
       FromLines({Dial(3), Dial(2), Dial(1)}), "3 kept (10.0.0.1 443)x2 (10.0.0.2 443)x3 (10.0.0.3 443)x1"},
      {"from's more carries over", FromLines({Dial(1)}), dropped, "1 kept (10.0.0.1 443)x2 more"},
      {"a full one drops from's new ones, sums its own", FromLines(Dials(2, 33)), FromLines({Dial(1), Dial(2)}),
       "32 kept (10.0.0.2 443)x2 (10.0.0.3 443)x1 (10.0.0.4 443)x1 more"},
      {"into empty", NamedEndpoints{}, FromLines({Dial(1)}), "1 kept (10.0.0.1 443)x1"},
  };
  for (const auto& c : cases) {
    NamedEndpoints into = c.into;
    MergeEndpoints(into, c.from);
    EXPECT_EQ(Summary(into), c.want) << c.name;
  }
}

}  // namespace
}  // namespace qv::check
