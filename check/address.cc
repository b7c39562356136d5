#include "check/address.h"

#include <re2/re2.h>

#include <algorithm>

namespace qv::check {
namespace {

// Log lines are raw bytes, often not UTF-8: in Latin-1 mode every byte is one
// character, so "." never stumbles over a broken sequence between "http" and "com".
const RE2& AddressPattern() {
  static const RE2 pattern = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return RE2("http.*com/|http.*com", options);
  }();
  return pattern;
}

}  // namespace

std::string RemoteAddress(std::string_view line) {
  re2::StringPiece match;
  if (!AddressPattern().Match(re2::StringPiece(line.data(), line.size()), 0, line.size(),
                              RE2::UNANCHORED, &match, 1)) {
    return "";
  }
  std::string_view address(match.data(), match.size());
  if (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return std::string(address);
}

void AddAddress(DistinctAddresses& addresses, std::string_view address) {
  if (address.empty()) return;
  AddFirstSeen(
      addresses, address, [](const std::string& kept, std::string_view one) { return kept == one; },
      [](const std::vector<std::string>& kept, std::string_view one) {
        size_t bytes = one.size();
        for (const std::string& each : kept) bytes += each.size();
        return kept.size() < kMaxAddresses && bytes <= kMaxAddressBytes;
      });
}

void MergeAddresses(DistinctAddresses& into, const DistinctAddresses& from) {
  for (const std::string& address : from.kept) AddAddress(into, address);
  into.more = into.more || from.more;
}

}  // namespace qv::check
