// The remote address printed with network findings, from raw log lines.
#include "inspect/address.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::inspect {
namespace {

struct AddressCase {
  const char* name;
  std::string line;
  std::string want;
};

TEST(RemoteAddress, TakesLeftmostMatchPreferringTrailingSlash) {
  const AddressCase cases[] = {
      {"no http at all", "dial tcp 10.0.0.1:443: i/o timeout", ""},
      {"http but no com after it", "com: Post http://10.0.0.1/v1: i/o timeout", ""},
      {"com before http only", "vlt.example.com said http://10.0.0.1: i/o timeout", ""},
      {"empty line", "", ""},
      {"plain address with path",
       "Post \"https://vlt.cn-hangzhou.example.com/api/v1\": i/o timeout",
       "https://vlt.cn-hangzhou.example.com"},
      {"last com followed by slash wins over later bare com",
       "GET http://a.example.com/x then http://b.example.com/y and c.com",
       "http://a.example.com/x then http://b.example.com"},
      {"two addresses without slash: first http to last com",
       "retry http://a.example.com failed, fallback https://b.example.com failed",
       "http://a.example.com failed, fallback https://b.example.com"},
      {"slash form preferred although the bare form is longer",
       "http://a.example.com/ then b.example.com", "http://a.example.com"},
      {"com/ inside the path is the last one", "http://a.example.com/b.com/c", "http://a.example.com/b.com"},
      {"shortest possible match", "xhttpcomx", "httpcom"},
      {"starts at the first http that reaches a com",
       "http://10.0.0.1 then https://vlt.example.com/ok", "http://10.0.0.1 then https://vlt.example.com"},
      {"case-sensitive", "HTTP://A.EXAMPLE.COM/ and http://a.example.COM", ""},
      {"bytes that are not UTF-8 between http and com",
       std::string("http://\xff\xfe\x80.example.com/x"), std::string("http://\xff\xfe\x80.example.com")},
      {"carriage return and NUL are ordinary bytes",
       std::string("http://a\r\0b.example.com/", 24), std::string("http://a\r\0b.example.com", 23)},
      {"a line feed is not crossed", "http://a.example\n.com/ http://b.example.com/", "http://b.example.com"},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(RemoteAddress(c.line), c.want) << c.name;
  }
}

}  // namespace
}  // namespace qv::inspect
