// One name lookup and what it gave, shared by the resolvers and the connection
// attempts; and the address an IP literal stands for.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net {

// One socket address, ready for connect() once its port is set.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// One name to resolve; filled in when the lookup ends, whatever the outcome.
struct NameLookup {
  std::string name;
  bool done = false;
  std::vector<SocketAddress> addresses;  // port 0; empty when the lookup failed
  std::string error;                     // why there are no addresses
  // Set when the lookup never ran for want of a descriptor or process of qv's
  // own, and why: its outcome says nothing about the name.
  std::string shortage;
};

// The address text spells when it is an IPv4 or IPv6 literal (port 0): the
// one parser of address literals, for names, getent's output and tests alike.
std::optional<SocketAddress> ParseAddress(std::string_view text);

// Sets the TCP port of an IPv4 or IPv6 address.
void SetPort(SocketAddress& address, int port);

// The IPv4 or IPv6 address as inet_ntop writes it, without the port.
std::string AddressText(const SocketAddress& address);

// The address with its port: "192.0.2.10:80", "[2001:db8::10]:80".
std::string AddressPortText(const SocketAddress& address);

}  // namespace qv::net
