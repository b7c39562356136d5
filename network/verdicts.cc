#include "network/verdicts.h"

#include <algorithm>

namespace qv::network {
namespace {

bool Reachable(const GroupResult& group, size_t test) { return group.tests.at(test).result.reachable; }

}  // namespace

VerdictKind TwoPathKind(bool pub, bool vpc) {
  if (pub) return vpc ? VerdictKind::kBoth : VerdictKind::kPublicOnly;
  return vpc ? VerdictKind::kPrivateOnly : VerdictKind::kNeither;
}

bool NothingNamed(const GroupResult& group) {
  return std::all_of(group.tests.begin(), group.tests.end(), [](const TestRun& test) { return test.name.empty(); });
}

std::vector<GroupVerdict> DecideVerdicts(const GroupResult& group) {
  if (group.group == EndpointGroup::kDatabaseControl) {
    return {{group.tests.at(0).port, Reachable(group, 0) ? VerdictKind::kReachable : VerdictKind::kUnreachable}};
  }
  // Public then private on each port in turn.
  std::vector<GroupVerdict> verdicts;
  for (size_t at = 0; at + 1 < group.tests.size(); at += 2) {
    verdicts.push_back({group.tests[at].port, TwoPathKind(Reachable(group, at), Reachable(group, at + 1))});
  }
  return verdicts;
}

}  // namespace qv::network
