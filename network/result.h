// What the network action found, group by group, for a writer to render: the
// names and ports each group tested, what became of every test, and the verdicts.
#pragma once

#include <string>
#include <vector>

#include "common/note_kind.h"
#include "common/source_type.h"
#include "net/port_check.h"
#include "network/failure_reason.h"
#include "network/tables.h"

namespace qv::network {

// Which of a group's names a test used.
enum class NamePath { kPublic, kPrivate };

struct TestRun {
  std::string name;  // a host name, an address literal, or empty (no name in the tables)
  NamePath path = NamePath::kPublic;
  int port = 0;
  net::PortCheckResult result;
  FailureReason reason = FailureReason::kNone;  // why it made no connection, decided with its result
};

// kNotOffered: the region's tables name nothing for the group, so nothing was
// tested (only diagnose says so; the network action keeps its own verdicts).
enum class VerdictKind { kBoth, kPublicOnly, kPrivateOnly, kNeither, kReachable, kUnreachable, kNotOffered };

// A verdict of one group on one port.
struct GroupVerdict {
  int port = 0;
  VerdictKind kind = VerdictKind::kNeither;
};

// One group, its tests in the report's order: public then private, and for
// the data group port 80 before 443. The database control group has one test,
// of its private address (names.Vpc). verdicts: one per port, in the same
// order, decided once the group's tests are done; notes: those its verdicts
// call for (kNoEndpoint: the tables name nothing for it, so they describe
// neither this host nor the service).
struct GroupResult {
  EndpointGroup group = EndpointGroup::kControlApi;
  Endpoints names;
  std::vector<TestRun> tests;
  std::vector<GroupVerdict> verdicts;
  std::vector<NoteKind> notes;
};

struct NetworkResult {
  std::string region;
  SourceType source_type;
  std::vector<GroupResult> groups;  // in the report's order; only the groups the type tests
};

}  // namespace qv::network
