#include "net/lookup.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "util/ascii.h"
#include "util/limits.h"

namespace qv::net {

namespace {

bool IsZoneByte(char c) {
  return IsAsciiAlnum(c) || c == '_' || c == '.' ||
         c == '-';
}

// The index a zone of digits alone spells, or 0.
unsigned ZoneNumber(std::string_view zone) {
  unsigned long long number = 0;
  for (char c : zone) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<unsigned>(c - '0');
    if (number > UINT32_MAX) return 0;
  }
  return static_cast<unsigned>(number);
}

}  // namespace

std::optional<SocketAddress> ParseAddress(std::string_view text) {
  // inet_pton would stop at a NUL and take what comes before it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view zone;
  if (size_t percent = text.find('%'); percent != std::string_view::npos) {
    zone = text.substr(percent + 1);
    text = text.substr(0, percent);
    if (zone.empty() || !std::all_of(zone.begin(), zone.end(), IsZoneByte)) return std::nullopt;
  }
  std::string terminated(text);
  SocketAddress address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  if (zone.empty() && inet_pton(AF_INET, terminated.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    address.length = sizeof(sockaddr_in);
    return address;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (inet_pton(AF_INET6, terminated.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    address.length = sizeof(sockaddr_in6);
    address.zone = zone;
    return address;
  }
  return std::nullopt;
}

int ApplyZone(SocketAddress& address) {
  if (address.zone.empty() || address.storage.ss_family != AF_INET6) return 0;
  // A name first, then an index: an interface may be named by digits alone.
  errno = 0;
  unsigned index = address.zone.size() < IF_NAMESIZE ? if_nametoindex(address.zone.c_str()) : 0;
  if (index == 0 && IsShortage(errno)) return errno;
  if (index == 0) {
    char name[IF_NAMESIZE];
    unsigned number = ZoneNumber(address.zone);
    errno = 0;
    if (number != 0 && if_indextoname(number, name) != nullptr) index = number;
    if (index == 0 && IsShortage(errno)) return errno;
  }
  if (index == 0) return ENODEV;
  reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_scope_id = index;
  return 0;
}

std::string AddressText(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = "";
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
  int family = address.storage.ss_family;
  inet_ntop(family, family == AF_INET ? static_cast<const void*>(&v4->sin_addr) : &v6->sin6_addr,
            text, sizeof text);
  std::string shown = text;
  if (!address.zone.empty()) shown += "%" + address.zone;
  return shown;
}

std::string AddressForm(std::string_view host, int port) {
  std::string form(host);
  if (form.find(':') != std::string::npos) form = "[" + form + "]";
  return form + ":" + std::to_string(port);
}

std::string AddressPortText(const SocketAddress& address) {
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
  bool is_v4 = address.storage.ss_family == AF_INET;
  return AddressForm(AddressText(address), ntohs(is_v4 ? v4->sin_port : v6->sin6_port));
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
