// The endpoints log lines name, on any bytes: never a crash, every host a valid
// name in lower case or an address literal (an IPv6 one with its zone), every
// port in range, and one problem's bounded.
#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/named_endpoints.h"
#include "util/ascii.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool IsAddress(int family, const std::string& host) {
  unsigned char binary[16];
  return inet_pton(family, host.c_str(), binary) == 1;
}

void CheckEndpoint(const qv::check::NamedEndpoint& endpoint, std::string_view line, const std::string& lower) {
  const std::string& host = endpoint.host;
  Require(!host.empty() && host.size() <= 253);
  if (host.find(':') != std::string::npos) {
    // The address in lower case, and its zone as the line wrote it.
    std::string address = host.substr(0, host.find('%'));
    Require(IsAddress(AF_INET6, address) && qv::AsciiLowered(address) == address);
    if (address.size() < host.size()) Require(line.find(host.substr(address.size() + 1)) != std::string_view::npos);
  } else {
    Require(std::all_of(host.begin(), host.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    }));
    Require(host.front() != '.' && host.back() != '.' && host.find("..") == std::string::npos);
    bool dotted_digits = std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    Require(!dotted_digits || IsAddress(AF_INET, host));
    Require(lower.find(host) != std::string::npos);
  }
  Require(endpoint.port >= 0 && endpoint.port <= 65535);
  // Only a lookup names no port, and only a lookup names its resolver.
  Require(endpoint.resolver.empty() || endpoint.port == 0);
  Require(endpoint.resolver.empty() || line.find(endpoint.resolver) != std::string_view::npos);
}

void CheckBounded(const qv::check::NamedEndpoints& endpoints) {
  Require(endpoints.kept.size() <= qv::check::kMaxNamedEndpoints);
  Require(endpoints.lines.size() == endpoints.kept.size());
  Require(std::all_of(endpoints.lines.begin(), endpoints.lines.end(), [](int64_t n) { return n >= 1; }));
  for (size_t k = 0; k < endpoints.kept.size(); ++k) {
    Require(std::find(endpoints.kept.begin() + k + 1, endpoints.kept.end(), endpoints.kept[k]) == endpoints.kept.end());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each line one problem's line; the first half of them and the second
  // gathered apart, then merged, as two files of a day are.
  qv::check::NamedEndpoints all, first, second;
  size_t half = text.size() / 2;
  for (size_t at = 0; at <= text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    std::vector<qv::check::NamedEndpoint> named = qv::check::EndpointsNamedIn(line);
    std::string lower = qv::AsciiLowered(line);
    for (size_t k = 0; k < named.size(); ++k) {
      CheckEndpoint(named[k], line, lower);
      Require(std::find(named.begin() + k + 1, named.end(), named[k]) == named.end());
    }
    qv::check::AddEndpoints(all, line);
    qv::check::AddEndpoints(at < half ? first : second, line);
    at = end + 1;
  }
  CheckBounded(all);
  bool second_dropped = second.more;
  qv::check::MergeEndpoints(first, second);
  CheckBounded(first);
  // Merging keeps the order of first appearance and the bound; a count is
  // exact unless the second half dropped an endpoint of its own.
  Require(first.kept == all.kept && first.more == all.more);
  for (size_t k = 0; k < first.kept.size(); ++k) {
    Require(second_dropped ? first.lines[k] <= all.lines[k] : first.lines[k] == all.lines[k]);
  }
  return 0;
}
