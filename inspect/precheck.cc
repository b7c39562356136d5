#include "inspect/precheck.h"

#include <string>
#include <vector>

#include "endpoints/region_info.h"
#include "inspect/port_check.h"
#include "inspect/tables.h"
#include "inspect/verdict.h"
#include "util/output.h"

namespace qv::inspect {
namespace {

constexpr int kHttp = 80;
constexpr int kHttps = 443;
constexpr int kMqtt = 1883;
constexpr int kTandem = 60305;

// What one run tests, in the order the report reads the results.
struct Plan {
  bool vm = false;
  bool db = false;
  Endpoints api, mqtt, depot, tandem;
  int mqtt_port = kHttps;
  std::vector<PortTest> tests;
};

Plan MakePlan(std::string_view sourceType, std::string_view region) {
  Plan plan;
  plan.vm = sourceType == "vm";
  plan.db = sourceType == "db";
  plan.api = Lookup(VltRegionInfo, region);
  plan.mqtt = Lookup(VltMqttRegionInfo, region);
  plan.depot = Lookup(DepotRegionInfo, region);
  plan.tandem = Lookup(TandemRegionInfo, region);
  plan.mqtt_port = plan.vm ? kMqtt : kHttps;
  if (plan.vm) plan.tests.insert(plan.tests.end(), {{plan.api.Pub, kHttps}, {plan.api.Vpc, kHttps}});
  plan.tests.insert(plan.tests.end(), {{plan.mqtt.Pub, plan.mqtt_port}, {plan.mqtt.Vpc, plan.mqtt_port}});
  plan.tests.insert(plan.tests.end(), {{plan.depot.Pub, kHttp}, {plan.depot.Vpc, kHttp},
                                       {plan.depot.Pub, kHttps}, {plan.depot.Vpc, kHttps}});
  if (plan.db) plan.tests.push_back({plan.tandem.Vpc, kTandem});
  return plan;
}

// Hands out the results of a run in the order the plan listed its tests.
struct Results {
  PortCheckRun& run;
  size_t next = 0;
};

bool NextReachable(Results& results) {
  return AwaitPortCheck(results.run, results.next++).reachable;
}

void PrintTwoPathGroup(Results& results, std::string_view head, const Endpoints& names, int port) {
  bool pub = NextReachable(results);
  bool vpc = NextReachable(results);
  Out(std::string(head) + "公网域名为：" + names.Pub + "，专线域名为：" + names.Vpc +
      "，端口号：" + std::to_string(port) + "。\n");
  Out(twoPathVerdict(pub, vpc));
  FlushOut();
}

void PrintDataGroup(Results& results, const Endpoints& names) {
  bool pub80 = NextReachable(results);
  bool vpc80 = NextReachable(results);
  bool pub443 = NextReachable(results);
  bool vpc443 = NextReachable(results);
  Out("数据网络公网域名为：" + names.Pub + "，专线域名为：" + names.Vpc + "，http连接端口号：" +
      std::to_string(kHttp) + "， https连接端口号：" + std::to_string(kHttps) + "。\n");
  Out("若使用http连接，");
  Out(dataVerdict(kHttp, pub80, vpc80));
  Out("若使用https连接，");
  Out(dataVerdict(kHttps, pub443, vpc443));
  FlushOut();
}

void PrintTandemGroup(Results& results, const Endpoints& names) {
  bool reachable = NextReachable(results);
  Out("管控专线地址为：" + names.Vpc + "，端口号：" + std::to_string(kTandem) + "。");
  Out(reachable ? "本机可正常访问。\n"
                : "本机无法使访问，请检查防火墙或咨询IT，宽带运营商，确保对应地址及端口可正常访问。\n");
  Out("\n");
  FlushOut();
}

}  // namespace

void networkPreCheck(std::string_view sourceType, std::string_view region) {
  Plan plan = MakePlan(sourceType, region);
  // Every test starts now; the groups are still printed in their fixed order.
  PortCheckRunPtr run = StartPortChecks(plan.tests);
  Results results{*run};
  Out("网络检测结果如下：\n");
  FlushOut();
  if (plan.vm) PrintTwoPathGroup(results, "管控网络", plan.api, kHttps);
  Out("\n");
  PrintTwoPathGroup(results, "管控（通信）网络", plan.mqtt, plan.mqtt_port);
  Out("\n");
  PrintDataGroup(results, plan.depot);
  Out("\n");
  if (plan.db) PrintTandemGroup(results, plan.tandem);
}

void VltCheck(std::string_view sourceType, std::string_view region) {
  networkPreCheck(sourceType, region);
  Out("\n");
  FlushOut();
}

}  // namespace qv::inspect
