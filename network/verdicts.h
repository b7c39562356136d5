// Each group's verdicts, decided once from its tests for every writer: per
// port, which of the public and the private name connected.
#pragma once

#include <vector>

#include "network/result.h"

namespace qv::network {

// The verdicts of a group whose tests are done: one per port, public then
// private tests taken in pairs; for the database control group, whether its
// one address connected.
std::vector<GroupVerdict> DecideVerdicts(const GroupResult& group);

// The verdict of a two-path group on one port from whether its public and its
// private name connected.
VerdictKind TwoPathKind(bool pub, bool vpc);

// Whether the region's tables named nothing for group: none of its tests had
// a name, so none connected anywhere.
bool NothingNamed(const GroupResult& group);

}  // namespace qv::network
