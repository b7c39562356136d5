// The network report's text, group by group: pure functions of the names, the
// ports and the verdicts, so every byte is testable without opening a connection.
#pragma once

#include <string>
#include <string_view>

#include <vector>

#include "common/language.h"
#include "network/result.h"
#include "net/port_check.h"

namespace qv {

// The line the report starts with, before any group.
std::string_view NetworkHeader(Language language);

// The verdict line of kind for the control API and messaging groups (any kind
// but both, public only and private only reads as neither).
std::string_view TwoPathVerdict(network::VerdictKind kind, Language language);

// The verdict line of kind for the data group on its http or https port (in
// Chinese they differ only when both paths work).
std::string_view DataVerdict(int port, network::VerdictKind kind, Language language);

// Each group's text ends its verdict lines with details: empty, or the
// TestDetailLine of each of its tests (-v), the same words in every language.

// A control API or messaging group: its head, its names and the verdict's port, then the verdict.
std::string TwoPathGroupText(network::EndpointGroup group, const network::Endpoints& names,
                             const network::GroupVerdict& verdict, Language language, std::string_view details = "");

// The data group: its names and both verdicts' ports (http, https), then each verdict.
std::string DataGroupText(const network::Endpoints& names, const network::GroupVerdict& http,
                          const network::GroupVerdict& https, Language language, std::string_view details = "");

// The database control group: its private address and the verdict's port, the
// verdict (reachable or not) and an empty line.
std::string TandemGroupText(std::string_view address, const network::GroupVerdict& verdict, Language language,
                            std::string_view details = "");

// Why an attempt made no connection, in the client's words ("connect:
// connection refused", "i/o timeout"); for a connected one, a failed close or empty.
std::string AttemptError(const net::AttemptOutcome& attempt);

// What became of one test, in the words the client's own logs use for the same
// failures: "  NAME:PORT " then the address it connected to and how long that
// took, or the lookup's failure, or every address tried with its outcome.
std::string TestDetailLine(std::string_view ip, int port, const net::PortCheckResult& result);

// A group's text from its result, as the report prints it; verbose adds the
// TestDetailLine of each of its tests.
std::string GroupText(const network::GroupResult& group, bool verbose, Language language);

// One verdict of group as its line reads, without the line feed.
std::string VerdictLine(const network::GroupResult& group, const network::GroupVerdict& verdict,
                        Language language);

}  // namespace qv
