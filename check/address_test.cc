// The remote address printed with network findings, from raw log lines.
#include "check/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::check {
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

TEST(DistinctAddresses, KeepsEachOnceInOrderWithinBounds) {
  const std::string big(kMaxAddressBytes - 10, 'h');
  struct Case {
    const char* name;
    std::vector<std::string> added;
    std::vector<std::string> kept;
    bool more;
  };
  std::vector<std::string> many, first_many;
  for (size_t k = 0; k <= kMaxAddresses; ++k) many.push_back("https://" + std::to_string(k) + ".example.com");
  first_many.assign(many.begin(), many.end() - 1);
  const Case cases[] = {
      {"none", {}, {}, false},
      {"empty addresses are no address", {"", ""}, {}, false},
      {"repeats kept once, first appearance decides the order",
       {"https://b.example.com", "https://a.example.com", "", "https://b.example.com"},
       {"https://b.example.com", "https://a.example.com"}, false},
      {"one more than the count", many, first_many, true},
      {"a repeat at the count is no more", [&] { auto a = first_many; a.push_back(many[0]); return a; }(),
       first_many, false},
      {"bytes: one that would pass the bound is dropped, and every one after it, short or repeated",
       {big, "https://far-too-long.example.com", "h", big}, {big}, true},
  };
  for (const Case& c : cases) {
    DistinctAddresses addresses;
    for (const std::string& address : c.added) AddAddress(addresses, address);
    EXPECT_EQ(addresses.kept, c.kept) << c.name;
    EXPECT_EQ(addresses.more, c.more) << c.name;
  }

  // Merging a day's files keeps the order in which the walk met them.
  DistinctAddresses day, first_file, second_file;
  for (const char* a : {"https://a.example.com", "https://b.example.com"}) AddAddress(first_file, a);
  for (const char* a : {"https://c.example.com", "https://a.example.com"}) AddAddress(second_file, a);
  second_file.more = true;
  MergeAddresses(day, first_file);
  MergeAddresses(day, second_file);
  EXPECT_EQ(day.kept, (std::vector<std::string>{"https://a.example.com", "https://b.example.com",
                                                "https://c.example.com"}));
  EXPECT_TRUE(day.more);

  // A file that dropped one ends the day's list: a later file's are not among the first.
  DistinctAddresses full_day, full_file, later_file;
  AddAddress(full_file, big);
  AddAddress(full_file, "https://far-too-long.example.com");
  AddAddress(later_file, "h");
  MergeAddresses(full_day, full_file);
  MergeAddresses(full_day, later_file);
  EXPECT_EQ(full_day.kept, std::vector<std::string>{big});
  EXPECT_TRUE(full_day.more);
}

}  // namespace
}  // namespace qv::check
