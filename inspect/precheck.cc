#include "inspect/precheck.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "endpoints/region_info.h"
#include "inspect/network_report.h"
#include "inspect/notes.h"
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

// The results of a run as the report reads them: a verdict per test, and with
// verbose the line that says what each verdict rests on.
class Results {
 public:
  Results(const Plan& plan, net::PortCheckRun& run, bool verbose) : plan_(plan), run_(run), verbose_(verbose) {}

  bool Reachable(PortTestId id) { return net::AwaitPortCheck(run_, id).reachable; }

  // The detail lines of tests, in order; empty without verbose.
  std::string Details(std::initializer_list<PortTestId> tests) {
    std::string lines;
    if (!verbose_) return lines;
    for (PortTestId id : tests) {
      const net::PortTest& test = plan_.tests[static_cast<size_t>(id)];
      lines += TestDetailLine(test.ip, test.port, net::AwaitPortCheck(run_, id));
    }
    return lines;
  }

 private:
  const Plan& plan_;
  net::PortCheckRun& run_;
  bool verbose_;
};

// A group's text, out as soon as its own tests and every earlier group's are done.
void PrintGroup(const std::string& text) {
  Out(text);
  FlushOut();
}

void PrintTwoPathGroup(Results& results, const TwoPathGroup& group) {
  bool pub = results.Reachable(group.pub);
  bool vpc = results.Reachable(group.vpc);
  PrintGroup(TwoPathGroupText(group.head, group.names, group.port, pub, vpc,
                              results.Details({group.pub, group.vpc})));
}

void PrintDataGroup(Results& results, const DataGroup& group) {
  bool pub80 = results.Reachable(group.pub80);
  bool vpc80 = results.Reachable(group.vpc80);
  bool pub443 = results.Reachable(group.pub443);
  bool vpc443 = results.Reachable(group.vpc443);
  PrintGroup(DataGroupText(group.names, pub80, vpc80, pub443, vpc443,
                           results.Details({group.pub80, group.vpc80, group.pub443, group.vpc443})));
}

void PrintTandemGroup(Results& results, const TandemGroup& group) {
  bool reachable = results.Reachable(group.test);
  PrintGroup(TandemGroupText(group.address, reachable, results.Details({group.test})));
}

// What the report cannot show: a group whose tested names are all empty in the
// region's tables was tested against this machine, not against the service.
std::string NoEndpointNotes(std::string_view sourceType, std::string_view region) {
  Plan plan = MakePlan(sourceType, region);
  auto none = [](const Endpoints& names) { return names.Pub.empty() && names.Vpc.empty(); };
  std::string notes;
  if (plan.api && none(plan.api->names)) notes += NoEndpointNote(region, "control API");
  if (none(plan.mqtt.names)) notes += NoEndpointNote(region, "control messaging");
  if (none(plan.depot.names)) notes += NoEndpointNote(region, "data");
  if (plan.tandem && plan.tandem->address.empty()) notes += NoEndpointNote(region, "database control");
  return notes;
}

}  // namespace

void networkPreCheck(std::string_view sourceType, std::string_view region, bool verbose) {
  Plan plan = MakePlan(sourceType, region);
  // Every test starts now; the groups are still printed in their fixed order.
  net::PortCheckRunPtr run = net::StartPortChecks(plan.tests);
  Results results(plan, *run, verbose);
  PrintGroup("网络检测结果如下：\n");
  if (plan.api) PrintTwoPathGroup(results, *plan.api);
  Out("\n");
  PrintTwoPathGroup(results, plan.mqtt);
  Out("\n");
  PrintDataGroup(results, plan.depot);
  Out("\n");
  if (plan.tandem) PrintTandemGroup(results, *plan.tandem);
}

void VltCheck(std::string_view sourceType, std::string_view region, bool verbose) {
  networkPreCheck(sourceType, region, verbose);
  Out("\n");
  FlushOut();
  if (std::string notes = NoEndpointNotes(sourceType, region); !notes.empty()) Err(notes);
}

}  // namespace qv::inspect
