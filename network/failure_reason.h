// Why a test made no connection, in the few kinds an operator acts on
// differently: a name, a refusal, silence, no route, an interface this host
// lacks, or nothing to test.
#pragma once

#include <string_view>

#include "net/port_check.h"

namespace qv::network {

enum class FailureReason {
  kNone,         // it connected
  kDns,          // the name gave no address
  kRefused,      // an address answered with a reset: no service there, or a proxy in the way
  kTimeout,      // nothing answered within the limit: a firewall or the uplink
  kUnreachable,  // the system had no way there (no route, network down) or another error
  kNoInterface,  // the address's zone names no network interface of this host
  kNotOffered,   // the tables name nothing to test
};

// What became of a test of name (empty: the tables name none) with result.
FailureReason ReasonOf(std::string_view name, const net::PortCheckResult& result);

// The reason as documents and metrics spell it: "none", "dns", "refused",
// "timeout", "unreachable", "no_interface", "not_offered".
std::string_view ReasonName(FailureReason reason);

}  // namespace qv::network
