// Socket addresses as the text tests compare them by.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "net/lookup.h"

namespace qv::testing {

// The IPv4 or IPv6 address of address as inet_ntop writes it; the port is left out.
inline std::string AddressText(const net::SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = "";
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
  int family = address.storage.ss_family;
  inet_ntop(family, family == AF_INET ? static_cast<const void*>(&v4->sin_addr) : &v6->sin6_addr,
            text, sizeof text);
  return text;
}

inline std::vector<std::string> AddressTexts(const std::vector<net::SocketAddress>& addresses) {
  std::vector<std::string> texts;
  for (const net::SocketAddress& address : addresses) texts.push_back(AddressText(address));
  return texts;
}

}  // namespace qv::testing
