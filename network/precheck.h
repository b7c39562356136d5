// The network action: connection tests to a region's endpoint groups over the
// public and the private endpoint names. It returns what it found; writers render it.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "network/prober.h"
#include "network/result.h"
#include "network/tables.h"
#include "common/source_type.h"

namespace qv::network {

// Called as the run goes: once when every test has started, then for each
// group in the report's order as soon as it and every earlier group are done.
// waiting, if set, hears how many tests are done of how many, at least every
// 100 ms while the run waits for them.
struct NetworkEvents {
  std::function<void(const NetworkResult&)> started;
  std::function<void(const GroupResult&)> group_done;
  std::function<void(size_t done, size_t total)> waiting;
};

// The tests of every group sourceType needs in region, added to tests so that
// other tests may share their run; the groups wait in result for them.
struct RegionPlan {
  NetworkResult result;
  std::vector<std::vector<net::PortTestId>> ids;  // per group, per test
};
RegionPlan PlanRegionTests(const EndpointTables& tables, const SourceType& sourceType, std::string_view region,
                           std::vector<net::PortTest>& tests);

// Awaits plan's tests in run, group by group in the report's order, deciding
// each test's failure reason, and each group's verdicts and notes once its tests are done; events as for networkPreCheck
// (started is not called: the caller started the run). total: the run's tests.
NetworkResult AwaitRegionTests(RegionPlan plan, ProbeRun& run, size_t total, const NetworkEvents& events = {});

// Tests every group sourceType needs in region, by the names of tables, all at
// once through prober, each within its limit.
NetworkResult networkPreCheck(const EndpointTables& tables, const Prober& prober, const SourceType& sourceType,
                              std::string_view region, const NetworkEvents& events = {});

// The action's entry once the region is known to be supported.
NetworkResult VltCheck(const EndpointTables& tables, const Prober& prober, const SourceType& sourceType,
                       std::string_view region, const NetworkEvents& events = {});

}  // namespace qv::network
