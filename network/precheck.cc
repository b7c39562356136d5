#include "network/precheck.h"

#include <functional>
#include <memory>
#include <vector>

#include "network/ports.h"
#include "network/verdicts.h"

namespace qv::network {
namespace {

// The region's plan as it is made, and the run's tests it adds to.
struct Plan {
  RegionPlan& region;
  std::vector<net::PortTest>& tests;
};

void AddTest(Plan& plan, GroupResult& group, std::vector<net::PortTestId>& ids, NamePath path, int port) {
  std::string name = path == NamePath::kPublic ? group.names.Pub : group.names.Vpc;
  ids.push_back(net::AddPortTest(plan.tests, name, port));
  group.tests.push_back({std::move(name), path, port, {}});
}

// Public, then private, on each port in turn.
void AddGroup(Plan& plan, EndpointGroup kind, const Endpoints& names, std::initializer_list<int> ports) {
  GroupResult group{kind, names, {}, {}, {}};
  std::vector<net::PortTestId> ids;
  for (int port : ports) {
    AddTest(plan, group, ids, NamePath::kPublic, port);
    AddTest(plan, group, ids, NamePath::kPrivate, port);
  }
  plan.region.result.groups.push_back(std::move(group));
  plan.region.ids.push_back(std::move(ids));
}

}  // namespace

RegionPlan PlanRegionTests(const EndpointTables& tables, const SourceType& sourceType, std::string_view region,
                           std::vector<net::PortTest>& tests) {
  bool vm = sourceType.kind == SourceKind::kVm;
  RegionPlan made;
  made.result.region = region;
  made.result.source_type = sourceType;
  Plan plan{made, tests};
  auto names = [&](EndpointGroup group) { return EndpointsOf(tables, group, region); };
  if (vm) AddGroup(plan, EndpointGroup::kControlApi, names(EndpointGroup::kControlApi), {kHttps});
  AddGroup(plan, EndpointGroup::kMessaging, names(EndpointGroup::kMessaging), {MessagingPort(sourceType)});
  AddGroup(plan, EndpointGroup::kData, names(EndpointGroup::kData), {kHttp, kHttps});
  if (sourceType.kind == SourceKind::kDb) {
    // Only the private address: the tables give this group no public name.
    GroupResult group{EndpointGroup::kDatabaseControl, {"", names(EndpointGroup::kDatabaseControl).Vpc, ""}, {}, {}, {}};
    std::vector<net::PortTestId> ids;
    AddTest(plan, group, ids, NamePath::kPrivate, kTandem);
    made.result.groups.push_back(std::move(group));
    made.ids.push_back(std::move(ids));
  }
  return made;
}

NetworkResult AwaitRegionTests(RegionPlan plan, ProbeRun& run, size_t total, const NetworkEvents& events) {
  std::function<void()> tick;
  if (events.waiting) tick = [&] { events.waiting(run.Done(), total); };
  for (size_t g = 0; g < plan.result.groups.size(); ++g) {
    GroupResult& group = plan.result.groups[g];
    for (size_t t = 0; t < group.tests.size(); ++t) {
      TestRun& test = group.tests[t];
      test.result = run.Await(plan.ids[g][t], tick);
      test.reason = ReasonOf(test.name, test.result);
    }
    group.verdicts = DecideVerdicts(group);
    if (NothingNamed(group)) group.notes.push_back(NoteKind::kNoEndpoint);
    if (events.group_done) events.group_done(group);
  }
  return std::move(plan.result);
}

NetworkResult networkPreCheck(const EndpointTables& tables, const Prober& prober, const SourceType& sourceType,
                              std::string_view region, const NetworkEvents& events) {
  std::vector<net::PortTest> tests;
  RegionPlan plan = PlanRegionTests(tables, sourceType, region, tests);
  // Every test starts now; the groups are still reported in their fixed order.
  std::unique_ptr<ProbeRun> run = prober(tests);
  if (events.started) events.started(plan.result);
  return AwaitRegionTests(std::move(plan), *run, tests.size(), events);
}

NetworkResult VltCheck(const EndpointTables& tables, const Prober& prober, const SourceType& sourceType,
                       std::string_view region, const NetworkEvents& events) {
  return networkPreCheck(tables, prober, sourceType, region, events);
}

}  // namespace qv::network
