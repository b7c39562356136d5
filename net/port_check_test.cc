// The address form a test names its target by (and shares attempts by).
#include "net/port_check.h"

#include <gtest/gtest.h>

namespace qv::net {
namespace {

TEST(AddressForm, BracketsOnlyNamesWithAColon) {
  const struct {
    std::string ip;
    int port;
    std::string form;
  } cases[] = {
      {"depot.cn-hangzhou.example.com", 80, "depot.cn-hangzhou.example.com:80"},
      {"192.0.2.10", 60305, "192.0.2.10:60305"},
      {"::1", 443, "[::1]:443"},
      {"2001:db8::5", 1883, "[2001:db8::5]:1883"},
      {"", 443, ":443"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressForm(c.ip, c.port), c.form) << c.ip;
}

}  // namespace
}  // namespace qv::net
