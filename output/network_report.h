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

// The verdict line for the control API and messaging groups.
std::string_view TwoPathVerdict(bool pub, bool vpc, Language language);

// The verdict line for the data group on its http or https port (in Chinese
// they differ only when both paths work).
std::string_view DataVerdict(int port, bool pub, bool vpc, Language language);

// Each group's text ends its verdict lines with details: empty, or the
// TestDetailLine of each of its tests (-v), the same words in every language.

// A control API or messaging group: its head, its names and port, then its verdict.
std::string TwoPathGroupText(network::EndpointGroup group, const network::Endpoints& names, int port, bool pub, bool vpc,
                             Language language, std::string_view details = "");

// The data group: its names and both ports (http, https), then a verdict per port.
std::string DataGroupText(const network::Endpoints& names, int http, int https, bool pub80, bool vpc80, bool pub443,
                          bool vpc443, Language language, std::string_view details = "");

// The database control group: its private address and port, its verdict and an empty line.
std::string TandemGroupText(std::string_view address, int port, bool reachable, Language language,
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
