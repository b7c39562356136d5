/*
 * Turns the results of an endpoint group into report text and into structured verdicts. GroupText
 * builds a group's whole paragraph, while Verdicts gives its verdict lines with port and kind;
 * both draw on the same sentence helpers, so their wording agrees. Both find a test by its
 * position in group.tests: public before private, and in the data group the http pair before the
 * https pair. A change in that order would swap verdicts without any error.
 */
#include "inspect/network_report.h"

#include "endpoints/ports.h"

namespace qv::inspect {
namespace {

constexpr std::string_view kPubOnly =
    "本机可使用公网访问；但专线域名无法访问，若需使用专线访问请检查防火墙或专线/VPN设置。\n";
constexpr std::string_view kVpcOnly =
    "本机可使用专线访问；但公网域名无法访问，若需使用公网访问请检查防火墙或其他网络设置。\n";
constexpr std::string_view kNeither =
    "本机无法使用公网或专线域名访问，请检查防火墙或咨询IT，宽带运营商，确保任一域名及端口可正常访问。\n";

// Only the sentence for two working paths differs between callers, so it is passed in; pub true
// and vpc false gives kPubOnly whatever both says. The result is a view, so both must outlive it,
// as the string literals passed here do.
std::string_view Verdict(std::string_view both, bool pub, bool vpc) {
  if (pub) return vpc ? both : kPubOnly;
  return vpc ? kVpcOnly : kNeither;
}

// Mirrors the branches of Verdict; the two must change together, because Verdicts pairs the kind
// from here with the sentence from there.
VerdictKind Kind(bool pub, bool vpc) {
  if (pub) return vpc ? VerdictKind::kBoth : VerdictKind::kPublicOnly;
  return vpc ? VerdictKind::kPrivateOnly : VerdictKind::kNeither;
}

std::string_view TwoPathHead(EndpointGroup group) {
  return group == EndpointGroup::kControlApi ? "管控网络" : "管控（通信）网络";
}

// A port other than kHttp is worded as https, here and in DataVerdict.
std::string_view DataVerdictLead(int port) { return port == kHttp ? "若使用http连接，" : "若使用https连接，"; }

// text up to its first line feed.
std::string FirstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// at() throws std::out_of_range when a group has fewer tests than its kind needs.
bool Reachable(const GroupResult& group, size_t test) { return group.tests.at(test).result.reachable; }

}  // namespace

std::string_view TwoPathVerdict(bool pub, bool vpc) {
  return Verdict("本机可使用公网或专线访问。\n", pub, vpc);
}

std::string_view DataVerdict(int port, bool pub, bool vpc) {
  return Verdict(port == kHttp ? "本机可使用公网或专线任一域名网络访问。\n"
                               : "本机可使用公网或专线任一域名访问。\n",
                 pub, vpc);
}

std::string TwoPathGroupText(std::string_view head, const Endpoints& names, int port, bool pub,
                             bool vpc, std::string_view details) {
  return std::string(head) + "公网域名为：" + names.Pub + "，专线域名为：" + names.Vpc + "，端口号：" +
         std::to_string(port) + "。\n" + std::string(TwoPathVerdict(pub, vpc)) + std::string(details);
}

std::string DataGroupText(const Endpoints& names, int http, int https, bool pub80, bool vpc80, bool pub443,
                          bool vpc443, std::string_view details) {
  return "数据网络公网域名为：" + names.Pub + "，专线域名为：" + names.Vpc + "，http连接端口号：" +
         std::to_string(http) + "， https连接端口号：" + std::to_string(https) + "。\n" +
         std::string(DataVerdictLead(http)) + std::string(DataVerdict(http, pub80, vpc80)) +
         std::string(DataVerdictLead(https)) + std::string(DataVerdict(https, pub443, vpc443)) +
         std::string(details);
}

// The verdict stands on the same line as the address and port, unlike in the other groups, so the
// first line alone is a complete verdict. The line feed after details leaves an empty line at the
// end even when there are no details.
std::string TandemGroupText(std::string_view address, int port, bool reachable, std::string_view details) {
  return "管控专线地址为：" + std::string(address) + "，端口号：" + std::to_string(port) + "。" +
         (reachable ? "本机可正常访问。\n"
                    : "本机无法使访问，请检查防火墙或咨询IT，宽带运营商，确保对应地址及端口可正常访问。\n") +
         std::string(details) + "\n";
}

// An attempt that is still pending gets the same text as one that timed out.
std::string AttemptError(const net::AttemptOutcome& attempt) {
  switch (attempt.kind) {
    case net::AttemptOutcome::Kind::kConnected:
    case net::AttemptOutcome::Kind::kFailed:
      return attempt.error;
    case net::AttemptOutcome::Kind::kCanceled:
      return "operation was canceled";
    case net::AttemptOutcome::Kind::kPending:
    case net::AttemptOutcome::Kind::kTimedOut:
      break;
  }
  return "i/o timeout";
}

// Gives one line however many addresses were tried, joining their outcomes with "; ". An empty
// name and a failed lookup return early, having no attempts worth listing. Inside, Kind means the
// attempt's kind and hides the function above.
std::string TestDetailLine(std::string_view ip, int port, const net::PortCheckResult& result) {
  using Kind = net::AttemptOutcome::Kind;
  std::string line = "  " + net::AddressForm(ip, port) + " ";
  if (ip.empty()) return line + "no name in the table for this region\n";
  if (result.looked_up && !result.lookup_error.empty()) {
    return line + "dial tcp: lookup " + std::string(ip) + ": " + result.lookup_error + "\n";
  }
  std::string outcomes;
  for (const net::AttemptOutcome& attempt : result.attempts) {
    if (!outcomes.empty()) outcomes += "; ";
    if (attempt.kind == Kind::kConnected) {
      outcomes += "connected to " + net::AddressText(attempt.address) + " in " +
                  std::to_string(attempt.elapsed.count()) + " ms";
      // A connection can be made and still carry an error, which then follows the time, as in
      // "connected to ADDRESS in 12 ms; ERROR".
      if (!attempt.error.empty()) outcomes += "; " + attempt.error;
    } else {
      outcomes += "dial tcp " + net::AddressPortText(attempt.address) + ": " + AttemptError(attempt);
    }
  }
  // Resolved, but the limit came before a connection could even start.
  if (outcomes.empty()) outcomes = "dial tcp " + net::AddressForm(ip, port) + ": " + result.error;
  return line + outcomes + "\n";
}

std::string GroupText(const GroupResult& group, bool verbose) {
  std::string details;
  if (verbose) {
    for (const TestRun& test : group.tests) details += TestDetailLine(test.name, test.port, test.result);
  }
  switch (group.group) {
    case EndpointGroup::kControlApi:
    case EndpointGroup::kMessaging:
      return TwoPathGroupText(TwoPathHead(group.group), group.names, group.tests.at(0).port, Reachable(group, 0),
                              Reachable(group, 1), details);
    case EndpointGroup::kData:
      // Tests 0 and 1 are the http pair and 2 and 3 the https pair, so the ports are read from 0
      // and 2.
      return DataGroupText(group.names, group.tests.at(0).port, group.tests.at(2).port, Reachable(group, 0),
                           Reachable(group, 1), Reachable(group, 2), Reachable(group, 3), details);
    case EndpointGroup::kDatabaseControl:
      break;
  }
  // The database control group has a single test, and its address is kept in names.Vpc.
  return TandemGroupText(group.names.Vpc, group.tests.at(0).port, Reachable(group, 0), details);
}

std::vector<GroupVerdict> Verdicts(const GroupResult& group) {
  switch (group.group) {
    case EndpointGroup::kControlApi:
    case EndpointGroup::kMessaging: {
      bool pub = Reachable(group, 0), vpc = Reachable(group, 1);
      return {{group.tests.at(0).port, Kind(pub, vpc), FirstLine(TwoPathVerdict(pub, vpc))}};
    }
    case EndpointGroup::kData: {
      std::vector<GroupVerdict> verdicts;
      // Steps through public and private pairs. Adding 1 to at, rather than subtracting from the
      // unsigned size, keeps an empty list from wrapping round; an unpaired last test is skipped.
      for (size_t at = 0; at + 1 < group.tests.size(); at += 2) {
        int port = group.tests[at].port;
        bool pub = Reachable(group, at), vpc = Reachable(group, at + 1);
        verdicts.push_back({port, Kind(pub, vpc),
                            std::string(DataVerdictLead(port)) + FirstLine(DataVerdict(port, pub, vpc))});
      }
      return verdicts;
    }
    case EndpointGroup::kDatabaseControl:
      break;
  }
  bool reachable = Reachable(group, 0);
  // Built without details and cut at the first line feed, this line holds address, port and
  // verdict.
  return {{group.tests.at(0).port, reachable ? VerdictKind::kReachable : VerdictKind::kUnreachable,
           FirstLine(TandemGroupText(group.names.Vpc, group.tests.at(0).port, reachable))}};
}

}  // namespace qv::inspect
