// Reading getent ahosts output, which is untrusted: only whole lines whose first
// field is an address count, each address once, in getent's order.
#include "net/getent_lookup.h"

#include <gtest/gtest.h>

#include "testing/address_text.h"

namespace qv::net {
namespace {

using namespace std::string_literals;

// Each case passes raw output through ParseAhosts and compares the result as text, in order. In
// the first, six lines shrink to two addresses because repeats are dropped.
TEST(ParseAhosts, KeepsEachAddressOnceInOrderAndIgnoresTheRest) {
  const struct {
    // A std::string keeps the bytes after the NUL in the case written with the s suffix. Cut at
    // the NUL, that text would have no line feed and give no address for a different reason.
    std::string title, output;
    std::vector<std::string> addresses;
  } cases[] = {
      {"one line per socket type, IPv6 first as the host prefers",
       "::1             STREAM localhost\n::1             DGRAM  \n::1             RAW    \n"
       "127.0.0.1       STREAM \n127.0.0.1       DGRAM  \n127.0.0.1       RAW    \n",
       {"::1", "127.0.0.1"}},
      {"order kept, not sorted", "10.0.0.9 STREAM a\n10.0.0.1 STREAM\n2001:db8::1 STREAM\n",
       {"10.0.0.9", "10.0.0.1", "2001:db8::1"}},
      {"first fields that are no address",
       "getent: unknown\n127.0.0.300 STREAM\n1.2.3 STREAM\n127.0.0.1x STREAM\n"
       "fe80::1%eth0 STREAM\n::1::2 STREAM\n\n   \n10.0.0.1\n",
       {"10.0.0.1"}},
      {"blanks before the first field", "\t 10.0.0.2\tSTREAM\n", {"10.0.0.2"}},
      {"an address is only the whole first field", "10.0.0.3,10.0.0.4 STREAM\n10.0.0.5STREAM\n", {}},
      {"a NUL inside the first field", "10.0.0.6\0junk STREAM\n"s, {}},
      {"a last line without a line feed, as cut at the cap", "10.0.0.7 STREAM\n10.0.0.8", {"10.0.0.7"}},
      {"no line feed at all", "10.0.0.7", {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::AddressTexts(ParseAhosts(c.output)), c.addresses) << c.title;
  }
}

}  // namespace
}  // namespace qv::net
