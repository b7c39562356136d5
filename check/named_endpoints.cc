#include "check/named_endpoints.h"

namespace qv::check {

std::vector<NamedEndpoint> EndpointsNamedIn(std::string_view) { return {}; }

void AddEndpoints(NamedEndpoints&, std::string_view) {}

void MergeEndpoints(NamedEndpoints&, const NamedEndpoints&) {}

}  // namespace qv::check
