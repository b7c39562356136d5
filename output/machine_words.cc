#include "output/machine_words.h"

namespace qv {

const char* OutcomeName(check::CheckOutcome outcome) {
  switch (outcome) {
    case check::CheckOutcome::kProblemsFound: return "problems_found";
    case check::CheckOutcome::kNothingFound: return "nothing_found";
    case check::CheckOutcome::kClientNotRunning: return "client_not_running";
    case check::CheckOutcome::kProcessListIncomplete: return "process_list_incomplete";
    case check::CheckOutcome::kPathMissing: return "path_missing";
    case check::CheckOutcome::kNotADirectory: return "not_a_directory";
    case check::CheckOutcome::kUnsupportedSourceType: return "unsupported_source_type";
    case check::CheckOutcome::kError: break;
  }
  return "error";
}

const char* GroupName(network::EndpointGroup group) {
  switch (group) {
    case network::EndpointGroup::kControlApi: return "control_api";
    case network::EndpointGroup::kMessaging: return "messaging";
    case network::EndpointGroup::kData: return "data";
    case network::EndpointGroup::kDatabaseControl: break;
  }
  return "database_control";
}

const char* PathName(network::NamePath path) { return path == network::NamePath::kPublic ? "public" : "private"; }

std::string_view TestOutcomeName(const net::PortCheckResult& result, network::FailureReason reason) {
  return result.reachable ? "connected" : network::ReasonName(reason);
}

}  // namespace qv
