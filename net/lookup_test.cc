// Address literals as every part of qv reads them: names that are addresses,
// getent's output, the addresses the logs name, with an IPv6 zone or without;
// and an address with its port as qv writes it.
#include "net/lookup.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace qv::net {
namespace {

using namespace std::string_literals;

TEST(ParseAddress, LiteralsAndTheirZones) {
  const struct {
    std::string text;
    bool address;
    std::string shown;  // AddressPortText with port 443
    std::string zone;
  } cases[] = {
      {"192.0.2.1", true, "192.0.2.1:443", ""},
      {"2001:DB8:0::1", true, "[2001:db8::1]:443", ""},
      {"fe80::1", true, "[fe80::1]:443", ""},
      {"FE80::1%eth0", true, "[fe80::1%eth0]:443", "eth0"},
      {"fe80::1%2", true, "[fe80::1%2]:443", "2"},
      {"fe80::a%br-lan.10_x", true, "[fe80::a%br-lan.10_x]:443", "br-lan.10_x"},
      {"fe80::1%Eth0", true, "[fe80::1%Eth0]:443", "Eth0"},  // as written: interface names are case-sensitive
      {"fe80::1%", false, "", ""},
      {"fe80::1%eth0%1", false, "", ""},
      {"fe80::1%eth 0", false, "", ""},
      {"fe80::1%eth/0", false, "", ""},
      {"fe80::1%eth0\0"s, false, "", ""},
      {"192.0.2.1%eth0", false, "", ""},  // an IPv4 address has no zone
      {"%eth0", false, "", ""},
      {"depot.example.com", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<SocketAddress> address = ParseAddress(c.text);
    ASSERT_EQ(address.has_value(), c.address);
    if (!address) continue;
    SetPort(*address, 443);
    EXPECT_EQ(AddressPortText(*address), c.shown);
    EXPECT_EQ(address->zone, c.zone);
    // The scope is the interface's at the moment of connecting: never guessed here.
    if (address->storage.ss_family == AF_INET6) {
      EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(&address->storage)->sin6_scope_id, 0u);
    }
  }
}

// One form for a name, a literal and an address as AddressText writes it:
// only a host with a colon is bracketed, so that its port stays apart.
TEST(AddressForm, BracketsOnlyNamesWithAColon) {
  const struct {
    std::string ip;
    int port;
    std::string form;
  } cases[] = {
      {"depot.cn-hangzhou.example.com", 80, "depot.cn-hangzhou.example.com:80"},
      {"192.0.2.10", 60305, "192.0.2.10:60305"},
      {"::1", 443, "[::1]:443"},
      {"2001:db8::5", 1883, "[2001:db8::5]:1883"},
      {"fe80::1%eth0", 443, "[fe80::1%eth0]:443"},
      {"", 443, ":443"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressForm(c.ip, c.port), c.form) << c.ip;
}

}  // namespace
}  // namespace qv::net
