#include "inspect/precheck.h"

#include <optional>
#include <string>
#include <vector>

#include "endpoints/region_info.h"
#include "inspect/network_report.h"
#include "inspect/tables.h"
#include "net/port_check.h"
#include "util/output.h"

namespace qv::inspect {
namespace {

using net::PortTestId;

constexpr int kHttp = 80;
constexpr int kHttps = 443;
constexpr int kMqtt = 1883;
constexpr int kTandem = 60305;

struct TwoPathGroup {
  std::string_view head;
  Endpoints names;
  int port = 0;
  PortTestId pub{}, vpc{};
};

struct DataGroup {
  Endpoints names;
  PortTestId pub80{}, vpc80{}, pub443{}, vpc443{};
};

struct TandemGroup {
  std::string address;
  PortTestId test{};
};

// What one run tests, group by group, each naming its tests.
struct Plan {
  std::vector<net::PortTest> tests;
  std::optional<TwoPathGroup> api;  // "vm" only
  TwoPathGroup mqtt;
  DataGroup depot;
  std::optional<TandemGroup> tandem;  // "db" only
};

TwoPathGroup MakeTwoPathGroup(Plan& plan, std::string_view head, const Endpoints& names, int port) {
  return {head, names, port, net::AddPortTest(plan.tests, names.Pub, port),
          net::AddPortTest(plan.tests, names.Vpc, port)};
}

Plan MakePlan(std::string_view sourceType, std::string_view region) {
  bool vm = sourceType == "vm";
  Plan plan;
  if (vm) plan.api = MakeTwoPathGroup(plan, "管控网络", Lookup(VltRegionInfo, region), kHttps);
  plan.mqtt = MakeTwoPathGroup(plan, "管控（通信）网络", Lookup(VltMqttRegionInfo, region), vm ? kMqtt : kHttps);
  plan.depot.names = Lookup(DepotRegionInfo, region);
  plan.depot.pub80 = net::AddPortTest(plan.tests, plan.depot.names.Pub, kHttp);
  plan.depot.vpc80 = net::AddPortTest(plan.tests, plan.depot.names.Vpc, kHttp);
  plan.depot.pub443 = net::AddPortTest(plan.tests, plan.depot.names.Pub, kHttps);
  plan.depot.vpc443 = net::AddPortTest(plan.tests, plan.depot.names.Vpc, kHttps);
  if (sourceType == "db") {
    std::string address = Lookup(TandemRegionInfo, region).Vpc;
    PortTestId test = net::AddPortTest(plan.tests, address, kTandem);
    plan.tandem = TandemGroup{std::move(address), test};
  }
  return plan;
}

bool Reachable(net::PortCheckRun& run, PortTestId id) { return net::AwaitPortCheck(run, id).reachable; }

// A group's text, out as soon as its own tests and every earlier group's are done.
void PrintGroup(const std::string& text) {
  Out(text);
  FlushOut();
}

void PrintTwoPathGroup(net::PortCheckRun& run, const TwoPathGroup& group) {
  PrintGroup(TwoPathGroupText(group.head, group.names, group.port, Reachable(run, group.pub),
                              Reachable(run, group.vpc)));
}

}  // namespace

void networkPreCheck(std::string_view sourceType, std::string_view region, [[maybe_unused]] bool verbose) {
  Plan plan = MakePlan(sourceType, region);
  // Every test starts now; the groups are still printed in their fixed order.
  net::PortCheckRunPtr run = net::StartPortChecks(plan.tests);
  PrintGroup("网络检测结果如下：\n");
  if (plan.api) PrintTwoPathGroup(*run, *plan.api);
  Out("\n");
  PrintTwoPathGroup(*run, plan.mqtt);
  Out("\n");
  const DataGroup& depot = plan.depot;
  PrintGroup(DataGroupText(depot.names, Reachable(*run, depot.pub80), Reachable(*run, depot.vpc80),
                           Reachable(*run, depot.pub443), Reachable(*run, depot.vpc443)));
  Out("\n");
  if (plan.tandem) PrintGroup(TandemGroupText(plan.tandem->address, Reachable(*run, plan.tandem->test)));
}

void VltCheck(std::string_view sourceType, std::string_view region, bool verbose) {
  networkPreCheck(sourceType, region, verbose);
  Out("\n");
  FlushOut();
}

}  // namespace qv::inspect
