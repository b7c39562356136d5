#include "network/failure_reason.h"

namespace qv::network {

FailureReason ReasonOf(std::string_view name, const net::PortCheckResult& result) {
  using Kind = net::AttemptOutcome::Kind;
  if (name.empty()) return FailureReason::kNotOffered;
  if (result.reachable) return FailureReason::kNone;
  if (result.looked_up && !result.lookup_error.empty()) return FailureReason::kDns;
  bool timed_out = false;
  for (const net::AttemptOutcome& attempt : result.attempts) {
    // One address that refuses says more than another that stays silent:
    // something is there, and it is not the service.
    if (attempt.kind == Kind::kFailed && attempt.error.find("refused") != std::string::npos) {
      return FailureReason::kRefused;
    }
    // A literal with a zone is its test's one address: the interface missing is the answer.
    if (attempt.kind == Kind::kFailed && net::IsNoInterfaceError(attempt.error)) return FailureReason::kNoInterface;
    if (attempt.kind == Kind::kTimedOut || attempt.kind == Kind::kPending) timed_out = true;
  }
  // No attempt at all: the limit came before one could start.
  if (timed_out || result.attempts.empty()) return FailureReason::kTimeout;
  return FailureReason::kUnreachable;
}

std::string_view ReasonName(FailureReason reason) {
  switch (reason) {
    case FailureReason::kNone: return "none";
    case FailureReason::kDns: return "dns";
    case FailureReason::kRefused: return "refused";
    case FailureReason::kTimeout: return "timeout";
    case FailureReason::kUnreachable: return "unreachable";
    case FailureReason::kNoInterface: return "no_interface";
    case FailureReason::kNotOffered: break;
  }
  return "not_offered";
}

}  // namespace qv::network
