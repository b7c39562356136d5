// The endpoints a log line names: URLs, Go's dial, read and write errors, and
// name lookups. Pure, so any byte sequence is valid input; bounded per problem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/first_seen.h"

namespace qv::check {

// What else its line said of an endpoint, where that changes what a test of it
// would mean. Over many lines the first of these any line gave holds.
enum class EndpointRole : uint8_t {
  kTarget,      // a name, or an address no name stands beside: what the client dials
  kNameAddress, // an address beside a name on its line: what the name gave then
  kResolver,    // the resolver a lookup on its line asked (UDP to port 53 too): no endpoint of the service
};

// One endpoint a line names: where the client tried to go.
struct NamedEndpoint {
  std::string host;      // a name in lower case, or an address literal (IPv6 without brackets)
  int port = 0;          // as written, or the URL scheme's; 0 where the line gives none (a lookup)
  std::string resolver;  // a lookup's "on ADDRESS:PORT", as written; empty for every other shape
  EndpointRole role = EndpointRole::kTarget;

  bool operator==(const NamedEndpoint&) const = default;
};

// Every endpoint line names, in the order they appear, each once.
std::vector<NamedEndpoint> EndpointsNamedIn(std::string_view line);

// The distinct endpoints of one problem, in order of first appearance, with
// how many lines named each: at most kMaxNamedEndpoints of them.
struct NamedEndpoints : FirstSeen<NamedEndpoint> {
  std::vector<int64_t> lines;  // per kept endpoint: the lines that named it
};

inline constexpr size_t kMaxNamedEndpoints = 32;

// Adds the endpoints line names, counting a line for each it names; a kept
// endpoint takes the role of the line that names it as a target, if one does.
void AddEndpoints(NamedEndpoints& endpoints, std::string_view line);

// Adds from's endpoints after into's, in their order, summing the lines of
// those both hold, and its `more`.
void MergeEndpoints(NamedEndpoints& into, const NamedEndpoints& from);

}  // namespace qv::check
