#include "net/lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace qv::net {

std::optional<SocketAddress> ParseAddress(std::string_view text) {
  // inet_pton would stop at a NUL and take what comes before it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string terminated(text);
  SocketAddress address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  if (inet_pton(AF_INET, terminated.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    address.length = sizeof(sockaddr_in);
    return address;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (inet_pton(AF_INET6, terminated.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  return std::nullopt;
}

std::string AddressText(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = "";
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
  int family = address.storage.ss_family;
  inet_ntop(family, family == AF_INET ? static_cast<const void*>(&v4->sin_addr) : &v6->sin6_addr,
            text, sizeof text);
  return text;
}

std::string AddressPortText(const SocketAddress& address) {
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
  bool is_v4 = address.storage.ss_family == AF_INET;
  int port = ntohs(is_v4 ? v4->sin_port : v6->sin6_port);
  std::string host = AddressText(address);
  return (is_v4 ? host : "[" + host + "]") + ":" + std::to_string(port);
}

void SetPort(SocketAddress& address, int port) {
  auto network_port = htons(static_cast<uint16_t>(port));
  if (address.storage.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = network_port;
  } else if (address.storage.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = network_port;
  }
}

}  // namespace qv::net
