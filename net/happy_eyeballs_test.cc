// The order in which a name's addresses are tried.
#include "net/happy_eyeballs.h"

#include <gtest/gtest.h>

#include "testing/address_text.h"

namespace qv::net {
namespace {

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
    for (const std::string& ip : c.given) given.push_back(ParseAddress(ip).value());
    EXPECT_EQ(testing::AddressTexts(InterleaveFamilies(given)), c.tried);
  }
}

}  // namespace
}  // namespace qv::net
