// What the network action found, group by group, for a writer to render: the
// names and ports each group tested, what became of every test, and the verdicts.
#pragma once

#include <string>
#include <vector>

#include "endpoints/region_info.h"
#include "inspect/source_type.h"
#include "net/port_check.h"

namespace qv::inspect {

enum class EndpointGroup { kControlApi, kMessaging, kData, kDatabaseControl };

// Which of a group's names a test used.
enum class NamePath { kPublic, kPrivate };

struct TestRun {
  std::string name;  // a host name, an address literal, or empty (no name in the tables)
  NamePath path = NamePath::kPublic;
  int port = 0;
  net::PortCheckResult result;
};

// One group, its tests in the report's order: public then private, and for
// the data group port 80 before 443. The database control group has one test,
// of its private address (names.Vpc).
struct GroupResult {
  EndpointGroup group = EndpointGroup::kControlApi;
  Endpoints names;
  std::vector<TestRun> tests;
};

struct NetworkResult {
  std::string region;
  SourceType source_type;
  std::vector<GroupResult> groups;  // in the report's order; only the groups the type tests
};

enum class VerdictKind { kBoth, kPublicOnly, kPrivateOnly, kNeither, kReachable, kUnreachable };

// A verdict of one group on one port, and its line exactly as the report
// prints it, without the line feed.
struct GroupVerdict {
  int port = 0;
  VerdictKind kind = VerdictKind::kNeither;
  std::string line;
};

}  // namespace qv::inspect
