// In process, through a fake prober: which groups, names and ports the network
// action tests for each source type, and each group's verdicts from what connected.
#include "network/precheck.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "network/ports.h"
#include "testing/fake_prober.h"
#include "testing/loaded_tables.h"

namespace qv::network {
namespace {

// "GROUP PORT:VERDICT ...".
std::string Verdicts(const GroupResult& group) {
  static const char* const kGroups[] = {"console", "mqtt", "depot", "tandem"};
  static const char* const kKinds[] = {"both", "public", "private", "neither", "reachable", "unreachable",
                                       "not_offered"};
  std::string text = kGroups[static_cast<size_t>(group.group)];
  for (const GroupVerdict& verdict : group.verdicts) {
    text.append(" ").append(std::to_string(verdict.port)).append(":").append(kKinds[static_cast<size_t>(verdict.kind)]);
  }
  return text;
}

// Each group's, "; " between them, in the report's order.
std::string Verdicts(const NetworkResult& result) {
  std::string text;
  for (const GroupResult& group : result.groups) text += (text.empty() ? "" : "; ") + Verdicts(group);
  return text;
}

using Connects = std::tuple<EndpointGroup, NamePath, int>;

TEST(VltCheck, EachGroupsVerdictsFromWhatConnects) {
  constexpr auto kPub = NamePath::kPublic;
  constexpr auto kVpc = NamePath::kPrivate;
  using enum EndpointGroup;
  const struct {
    const char* name;
    const char* source_type;
    const char* region;
    std::vector<Connects> connects;  // every other test times out
    std::string verdicts;
  } kCases[] = {
      {"file: messaging on https, data on both ports, all through", "file", "cn-hangzhou",
       {{kMessaging, kPub, kHttps}, {kMessaging, kVpc, kHttps}, {kData, kPub, kHttp}, {kData, kVpc, kHttp},
        {kData, kPub, kHttps}, {kData, kVpc, kHttps}},
       "mqtt 443:both; depot 80:both 443:both"},
      {"vm: the control API first, messaging on mqtt's port; one path each", "vm", "cn-hangzhou",
       {{kControlApi, kPub, kHttps}, {kMessaging, kVpc, kMqtt}, {kData, kPub, kHttp}, {kData, kVpc, kHttps}},
       "console 443:public; mqtt 1883:private; depot 80:public 443:private"},
      {"vm: messaging on https is not mqtt's port", "vm", "cn-hangzhou", {{kMessaging, kPub, kHttps}},
       "console 443:neither; mqtt 1883:neither; depot 80:neither 443:neither"},
      {"db: the database control group last, its private address alone", "db", "cn-hangzhou",
       {{kDatabaseControl, kVpc, kTandem}}, "mqtt 443:neither; depot 80:neither 443:neither; tandem 60305:reachable"},
      {"db: nothing connects", "db", "cn-hangzhou", {},
       "mqtt 443:neither; depot 80:neither 443:neither; tandem 60305:unreachable"},
      {"a region whose tables name nothing for two groups: the network action says neither", "file",
       "cn-north-2-gov-1", {}, "mqtt 443:neither; depot 80:neither 443:neither"},
  };
  const EndpointTables& tables = testing::LoadedEndpointTables();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::FakeProber fake;
    for (const auto& [group, path, port] : c.connects) {
      Endpoints names = EndpointsOf(tables, group, c.region);
      fake.Connects(path == kPub ? names.Pub : names.Vpc, port);
    }
    std::vector<std::string> told;
    NetworkEvents events{[&](const NetworkResult& started) { told.push_back("started " + started.region); },
                         [&](const GroupResult& group) { told.push_back(Verdicts(group)); },
                         {}};
    NetworkResult result = VltCheck(tables, fake.prober(), ParseSourceType(c.source_type), c.region, events);
    EXPECT_EQ(Verdicts(result), c.verdicts);
    EXPECT_EQ(result.region, c.region);
    // One run holds every test; each group is told once it is done, in order.
    ASSERT_EQ(fake.runs.size(), 1u);
    size_t tests = 0;
    for (const GroupResult& group : result.groups) tests += group.tests.size();
    EXPECT_EQ(fake.runs[0].size(), tests);
    ASSERT_EQ(told.size(), result.groups.size() + 1);
    EXPECT_EQ(told[0], "started " + std::string(c.region));
    for (size_t g = 0; g < result.groups.size(); ++g) EXPECT_EQ(told[g + 1], Verdicts(result.groups[g]));
  }
}

// Public then private on each port, by the tables' names.
TEST(VltCheck, TestsPublicThenPrivateOnEachPort) {
  const EndpointTables& tables = testing::LoadedEndpointTables();
  testing::FakeProber fake;
  NetworkResult result = VltCheck(tables, fake.prober(), ParseSourceType("file"), "cn-shanghai");
  ASSERT_EQ(fake.runs.size(), 1u);
  std::vector<std::string> tested;
  for (const net::PortTest& test : fake.runs[0]) tested.push_back(net::AddressForm(test.ip, test.port));
  Endpoints mqtt = EndpointsOf(tables, EndpointGroup::kMessaging, "cn-shanghai");
  Endpoints depot = EndpointsOf(tables, EndpointGroup::kData, "cn-shanghai");
  EXPECT_EQ(tested, (std::vector<std::string>{mqtt.Pub + ":443", mqtt.Vpc + ":443", depot.Pub + ":80",
                                              depot.Vpc + ":80", depot.Pub + ":443", depot.Vpc + ":443"}));
  ASSERT_EQ(result.groups.size(), 2u);
  EXPECT_EQ(result.groups[1].tests[2].name, depot.Pub);
  EXPECT_EQ(result.groups[1].tests[2].path, NamePath::kPublic);
  EXPECT_EQ(result.groups[1].tests[2].port, kHttps);
}

}  // namespace
}  // namespace qv::network
