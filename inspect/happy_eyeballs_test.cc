// The order in which a name's addresses are tried.
#include "inspect/happy_eyeballs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace qv::inspect {
namespace {

// The family is set only after the text has parsed, IPv4 first and then IPv6; text that is neither
// fails the test with the address in the message.
SocketAddress Make(const std::string& ip) {
  SocketAddress address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr), 1) << ip;
    v6->sin6_family = AF_INET6;
  }
  return address;
}

// The buffer has the IPv6 size, which also holds any IPv4 text.
std::string Text(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = "";
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
  int family = address.storage.ss_family;
  // The two address types share no common pointer type, so one branch is cast to const void* and
  // the other converts to it.
  inet_ntop(family, family == AF_INET ? static_cast<const void*>(&v4->sin_addr) : &v6->sin6_addr,
            text, sizeof text);
  return text;
}

TEST(InterleaveFamilies, AlternatesFromTheFirstFamilyKeepingEachFamilysOrder) {
  const struct {
    std::vector<std::string> given, tried;
  } cases[] = {
      {{}, {}},
      {{"127.0.0.1"}, {"127.0.0.1"}},
      {{"::1", "::2", "10.0.0.1", "10.0.0.2"}, {"::1", "10.0.0.1", "::2", "10.0.0.2"}},
      {{"10.0.0.1", "::1", "::2", "::3"}, {"10.0.0.1", "::1", "::2", "::3"}},
      {{"10.0.0.2", "10.0.0.1", "::1"}, {"10.0.0.2", "::1", "10.0.0.1"}},
  };
  for (const auto& c : cases) {
    std::vector<SocketAddress> given;
    for (const std::string& ip : c.given) given.push_back(Make(ip));
    std::vector<std::string> tried;
    for (const SocketAddress& address : InterleaveFamilies(given)) tried.push_back(Text(address));
    EXPECT_EQ(tried, c.tried);
  }
}

}  // namespace
}  // namespace qv::inspect
