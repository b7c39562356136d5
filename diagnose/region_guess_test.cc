// Where the endpoint tables place a host the logs name, and which region a
// run's evidence points at: the tables' exact names first, then region labels.
#include "diagnose/region_guess.h"

#include <gtest/gtest.h>

#include "testing/loaded_tables.h"

namespace qv::diagnose {
namespace {

using network::EndpointGroup;
using network::NamePath;

class RegionGuess : public ::testing::Test {
 protected:
  const network::EndpointTables& tables = testing::LoadedEndpointTables();
};

TEST_F(RegionGuess, PlacesAHostByTheTablesOrByARegionLabel) {
  struct Case {
    const char* host;
    std::optional<std::string> region;
    std::optional<EndpointGroup> group;
    std::optional<NamePath> path;
  };
  const Case kCases[] = {
      {"vlt.cn-hangzhou.example.com", "cn-hangzhou", EndpointGroup::kControlApi, NamePath::kPublic},
      {"VLT-VPC.cn-hangzhou.example.com", "cn-hangzhou", EndpointGroup::kControlApi, NamePath::kPrivate},
      {"mqtt.vlt.cn-shanghai.example.com", "cn-shanghai", EndpointGroup::kMessaging, NamePath::kPublic},
      {"depot-internal.cn-beijing.example.com", "cn-beijing", EndpointGroup::kData, NamePath::kPrivate},
      {"198.51.100.14", "cn-hangzhou", EndpointGroup::kDatabaseControl, NamePath::kPrivate},
      // A bucket's name before the data endpoint, and a region inside a dashed label.
      {"bucket.depot.cn-shanghai.example.com", "cn-shanghai", {}, {}},
      {"depot-cn-hangzhou.vlt.example.com", "cn-hangzhou", {}, {}},
      {"cn-shenzhen-backup.example.org", "cn-shenzhen", {}, {}},
      // The longest identifier a label carries wins.
      {"x.ap-southeast-1.example.com", "ap-southeast-1", {}, {}},
      // Near misses: a region inside a word, a region the tables do not have.
      {"xcn-hangzhou.example.com", {}, {}, {}},
      {"cn-hangzhoux.example.com", {}, {}, {}},
      {"depot.mars-1.example.com", {}, {}, {}},
      {"203.0.113.9", {}, {}, {}},
      {"", {}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.host);
    HostPlace place = PlaceOf(tables, c.host);
    EXPECT_EQ(place.region, c.region);
    EXPECT_EQ(place.group, c.group);
    EXPECT_EQ(place.path, c.path);
  }
}

// A problem naming hosts, each on lines lines.
check::Evidence Naming(std::vector<std::pair<std::string, int64_t>> hosts) {
  check::Evidence evidence;
  for (auto& [host, lines] : hosts) {
    evidence.endpoints.kept.push_back({host, 443, ""});
    evidence.endpoints.lines.push_back(lines);
  }
  return evidence;
}

TEST_F(RegionGuess, ChoosesTheOptionElseTheRegionMostLinesName) {
  const std::string kHz = "depot.cn-hangzhou.example.com", kHzApi = "vlt.cn-hangzhou.example.com";
  const std::string kSh = "bucket.depot.cn-shanghai.example.com";
  struct Case {
    const char* title;
    std::vector<check::Evidence> evidence;
    std::string option;
    RegionChoice want;
  };
  const Case kCases[] = {
      {"no host names a region", {Naming({{"203.0.113.9", 50}})}, "", {{}, ChosenBy::kNone, {}, {}}},
      {"nothing at all", {}, "", {{}, ChosenBy::kNone, {}, {}}},
      {"most lines, over two problems",
       {Naming({{kSh, 3}, {kHz, 2}}), Naming({{kHzApi, 2}})},
       "",
       {"cn-hangzhou", ChosenBy::kLogs, {kHz, kHzApi}, {}}},
      {"hosts of the winner by their lines",
       {Naming({{kHz, 1}, {kHzApi, 5}})},
       "",
       {"cn-hangzhou", ChosenBy::kLogs, {kHzApi, kHz}, {}}},
      {"a tie goes to the first identifier", {Naming({{kSh, 2}, {kHz, 2}})}, "",
       {"cn-hangzhou", ChosenBy::kLogs, {kHz}, {}}},
      {"the option, and what else the logs name",
       {Naming({{kSh, 9}, {kHz, 1}})},
       "cn-hangzhou",
       {"cn-hangzhou", ChosenBy::kOption, {kHz}, {{"cn-shanghai", {kSh}, 9}}}},
      {"the option with no evidence", {}, "cn-beijing", {"cn-beijing", ChosenBy::kOption, {}, {}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    RegionChoice got = ChooseRegion(tables, c.evidence, c.option);
    EXPECT_EQ(got.id, c.want.id);
    EXPECT_EQ(got.chosen_by, c.want.chosen_by);
    EXPECT_EQ(got.evidence, c.want.evidence);
    ASSERT_EQ(got.others.size(), c.want.others.size());
    for (size_t k = 0; k < got.others.size(); ++k) {
      EXPECT_EQ(got.others[k].id, c.want.others[k].id);
      EXPECT_EQ(got.others[k].hosts, c.want.others[k].hosts);
    }
  }
}

}  // namespace
}  // namespace qv::diagnose
