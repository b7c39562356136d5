// Words both forms read by programs (the JSON report, the metrics) spell the
// check's outcomes, the groups and the name paths with, so that both of one run agree.
#pragma once

#include <string_view>

#include "check/check.h"
#include "network/result.h"

namespace qv {

// Every outcome of a check, in the order the document lists them.
inline constexpr check::CheckOutcome kCheckOutcomes[] = {
    check::CheckOutcome::kProblemsFound, check::CheckOutcome::kNothingFound,
    check::CheckOutcome::kClientNotRunning, check::CheckOutcome::kProcessListIncomplete,
    check::CheckOutcome::kPathMissing, check::CheckOutcome::kNotADirectory,
    check::CheckOutcome::kUnsupportedSourceType, check::CheckOutcome::kError,
};

// "problems_found", "nothing_found", "client_not_running", "process_list_incomplete", "path_missing",
// "not_a_directory", "unsupported_source_type", "error".
const char* OutcomeName(check::CheckOutcome outcome);

// "control_api", "messaging", "data", "database_control".
const char* GroupName(network::EndpointGroup group);

// "public", "private".
const char* PathName(network::NamePath path);

// What became of a test with result, whose failure reason is reason: "connected", else the reason's
// name ("dns", "refused", "timeout", "unreachable", "no_interface", "not_offered").
std::string_view TestOutcomeName(const net::PortCheckResult& result, network::FailureReason reason);

}  // namespace qv
