// Lists of socket addresses as the text tests compare them by.
#pragma once

#include <string>
#include <vector>

#include "net/lookup.h"

namespace qv::testing {

inline std::vector<std::string> AddressTexts(const std::vector<net::SocketAddress>& addresses) {
  std::vector<std::string> texts;
  for (const net::SocketAddress& address : addresses) texts.push_back(net::AddressText(address));
  return texts;
}

}  // namespace qv::testing
