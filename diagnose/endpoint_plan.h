// Which endpoints the logs name are tested now, and on which port: each on the
// port its line names, a name before an address, every network problem at least one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diagnose/diagnose.h"

namespace qv::diagnose {

// A problem's endpoints as its lines named them, placed by tables, none tested
// yet. A lookup of a name the problem also names with a port is that
// endpoint, whose test looks the name up too; a lookup of no such name is
// tested on the port its group serves (else https) for its lookup's sake.
// Targets first, then the addresses beside names and the resolvers, kept as
// evidence.
std::vector<ProbedEndpoint> EndpointsOf(const check::Evidence& evidence, const network::EndpointTables& tables,
                                        const SourceType& source_type);

// Marks which targets of problems' endpoints are tested, problems in the
// order given (newest first), within the run's limit of distinct hosts and
// ports: those the tables name or place in region, and a first one of every
// network problem, whatever the limit; then names, then addresses, problem by
// problem. Evidence is never tested.
void ChooseProbes(std::vector<Problem>& problems, const std::optional<std::string>& region);

// Whether a tested endpoint fails now: no connection, or for a lookup alone,
// no address for the name.
bool FailsNow(const ProbedEndpoint& endpoint);

}  // namespace qv::diagnose
