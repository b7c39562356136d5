// The compiled-in endpoint tables: which regions each one covers, which names
// are set, and the forms the names take.
#include "network/tables.h"

#include <gtest/gtest.h>

#include <regex>

#include "testing/loaded_tables.h"

namespace qv::network {
namespace {

// Which fields are set: "pv" pub and vpc, "pvc" all three, "v" vpc only,
// "" all empty, "-" no key at all.
struct Coverage {
  const char* region;
  const char* console;
  const char* mqtt;
  const char* depot;
  const char* tandem;
};

const Coverage kCoverage[] = {
    {"cn-qingdao", "pv", "pv", "pv", "v"},         {"cn-beijing", "pvc", "pvc", "pv", "v"},
    {"cn-zhangjiakou", "pv", "pvc", "pv", "v"},    {"cn-huhehaote", "pv", "pvc", "pv", "v"},
    {"cn-hangzhou", "pv", "pvc", "pv", "v"},       {"cn-shanghai", "pv", "pvc", "pv", "v"},
    {"cn-shenzhen", "pv", "pvc", "pv", "v"},       {"cn-chengdu", "pv", "pv", "pv", "v"},
    {"cn-heyuan", "-", "-", "pv", ""},             {"cn-wulanchabu", "-", "-", "pv", ""},
    {"ap-southeast-1", "pvc", "pvc", "pv", "v"},   {"ap-southeast-2", "pv", "pvc", "pv", "v"},
    {"cn-hongkong", "pv", "pvc", "pv", "v"},       {"cn-north-2-gov-1", "pv", "", "", ""},
    {"ap-southeast-5", "pv", "pvc", "pv", ""},     {"us-west-1", "pv", "pvc", "pv", ""},
    {"ap-southeast-3", "pv", "pvc", "pv", "v"},    {"eu-central-1", "pv", "pvc", "pv", ""},
    {"ap-northeast-1", "pv", "pv", "pv", ""},      {"depot-us-east-1", "-", "-", "pv", ""},
    {"ap-south-1", "-", "-", "pv", ""},            {"eu-west-1", "-", "-", "pv", ""},
    {"me-east-1", "-", "-", "pv", ""},
};

std::string Shape(const RegionInfo& table, const std::string& region) {
  if (!table.contains(region)) return "-";
  Endpoints e = Lookup(table, region);
  return std::string(e.Pub.empty() ? "" : "p") + (e.Vpc.empty() ? "" : "v") +
         (e.Classic.empty() ? "" : "c");
}

class Tables : public ::testing::Test {
 protected:
  static const RegionInfo& TableOf(EndpointGroup group) {
    return network::TableOf(testing::LoadedEndpointTables(), group);
  }
};

TEST_F(Tables, CoverEachRegionAsDeployed) {
  for (const Coverage& c : kCoverage) {
    EXPECT_EQ(Shape(TableOf(EndpointGroup::kControlApi), c.region), c.console) << c.region;
    EXPECT_EQ(Shape(TableOf(EndpointGroup::kMessaging), c.region), c.mqtt) << c.region;
    EXPECT_EQ(Shape(TableOf(EndpointGroup::kData), c.region), c.depot) << c.region;
    EXPECT_EQ(Shape(TableOf(EndpointGroup::kDatabaseControl), c.region), c.tandem) << c.region;
  }
  EXPECT_EQ(TableOf(EndpointGroup::kData).size(), std::size(kCoverage));
  EXPECT_EQ(TableOf(EndpointGroup::kDatabaseControl).size(), std::size(kCoverage));
  EXPECT_EQ(TableOf(EndpointGroup::kControlApi).size(), 17u);
  EXPECT_EQ(TableOf(EndpointGroup::kMessaging).size(), 17u);
}

// Nothing real may ever be probed: names under example.com, addresses from
// the documentation ranges.
TEST_F(Tables, NamesAreFictional) {
  const std::regex host(R"([a-z0-9.-]+\.example\.com)");
  const std::regex doc_ip(R"((192\.0\.2|198\.51\.100|203\.0\.113)\.([0-9]{1,3}))");
  for (const RegionInfo* table :
       {&TableOf(EndpointGroup::kControlApi), &TableOf(EndpointGroup::kMessaging), &TableOf(EndpointGroup::kData)}) {
    for (const auto& [region, e] : *table) {
      for (const std::string& name : {e.Pub, e.Vpc, e.Classic}) {
        if (name.empty()) continue;
        EXPECT_TRUE(std::regex_match(name, host)) << region << " " << name;
      }
    }
  }
  for (const auto& [region, e] : TableOf(EndpointGroup::kDatabaseControl)) {
    EXPECT_EQ(e.Pub, "");
    EXPECT_EQ(e.Classic, "");
    std::smatch m;
    if (!e.Vpc.empty()) {
      ASSERT_TRUE(std::regex_match(e.Vpc, m, doc_ip)) << region << " " << e.Vpc;
      EXPECT_LE(std::stoi(m[2]), 255);
    }
  }
}

TEST_F(Tables, LookupOfNoKeyGivesEmptyNames) {
  for (const char* region : {"cn-heyuan", "CN-HANGZHOU", "", "cn-hangzhou "}) {
    EXPECT_EQ(Lookup(TableOf(EndpointGroup::kControlApi), region), Endpoints{}) << region;
    EXPECT_EQ(Lookup(TableOf(EndpointGroup::kMessaging), region), Endpoints{}) << region;
  }
  EXPECT_FALSE(TableOf(EndpointGroup::kData).contains("CN-HANGZHOU"));
  EXPECT_NE(Lookup(TableOf(EndpointGroup::kData), "cn-heyuan").Pub, "");
}

}  // namespace
}  // namespace qv::network
