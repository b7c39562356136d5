#include "output/network_report.h"

#include "network/ports.h"
#include "util/fill.h"

namespace qv {
namespace {

// The network report's words in every language, side by side: the one place a
// translator reads and changes them. Each is filled by util/fill; the holes it
// takes are named beside it. Verdicts end with their line feed.
struct NetworkTexts {
  std::string_view header;
  std::string_view control_api_head;
  std::string_view messaging_head;
  std::string_view two_path_names;  // {head} {public} {private} {port}
  std::string_view data_names;      // {public} {private} {http} {https}
  std::string_view http_lead;       // before the data group's verdict on port 80
  std::string_view https_lead;      // and on 443
  std::string_view both;            // the control API and messaging groups
  std::string_view both_http;       // the data group on port 80
  std::string_view both_https;      // and on 443
  std::string_view public_only;
  std::string_view private_only;
  std::string_view neither;
  // The data group's other verdicts. Each follows its lead ("Over http: "), so
  // where a language capitalises a sentence these, like both_http, start small.
  std::string_view data_public_only;
  std::string_view data_private_only;
  std::string_view data_neither;
  std::string_view tandem;          // {address} {port} {verdict}
  std::string_view tandem_reachable;
  std::string_view tandem_unreachable;
  std::string_view no_name;         // shown for a name the region's tables leave empty
};

// Chinese starts no sentence with a capital: the data group's verdicts after
// their lead read as the other groups' do.
constexpr std::string_view kZhPublicOnly =
    "本机可使用公网访问；但专线域名无法访问，若需使用专线访问请检查防火墙或专线/VPN设置。\n";
constexpr std::string_view kZhPrivateOnly =
    "本机可使用专线访问；但公网域名无法访问，若需使用公网访问请检查防火墙或其他网络设置。\n";
constexpr std::string_view kZhNeither =
    "本机无法使用公网或专线域名访问，请检查防火墙或咨询IT，宽带运营商，确保任一域名及端口可正常访问。\n";

constexpr NetworkTexts kZh = {
    .header = "网络检测结果如下：\n",
    .control_api_head = "管控网络",
    .messaging_head = "管控（通信）网络",
    .two_path_names = "{head}公网域名为：{public}，专线域名为：{private}，端口号：{port}。\n",
    .data_names = "数据网络公网域名为：{public}，专线域名为：{private}，http连接端口号：{http}， "
                  "https连接端口号：{https}。\n",
    .http_lead = "若使用http连接，",
    .https_lead = "若使用https连接，",
    .both = "本机可使用公网或专线访问。\n",
    .both_http = "本机可使用公网或专线任一域名网络访问。\n",
    .both_https = "本机可使用公网或专线任一域名访问。\n",
    .public_only = kZhPublicOnly,
    .private_only = kZhPrivateOnly,
    .neither = kZhNeither,
    .data_public_only = kZhPublicOnly,
    .data_private_only = kZhPrivateOnly,
    .data_neither = kZhNeither,
    .tandem = "管控专线地址为：{address}，端口号：{port}。{verdict}",
    .tandem_reachable = "本机可正常访问。\n",
    .tandem_unreachable = "本机无法使访问，请检查防火墙或咨询IT，宽带运营商，确保对应地址及端口可正常访问。\n",
    .no_name = "",
};

constexpr NetworkTexts kEn = {
    .header = "Network check results:\n",
    .control_api_head = "Control API",
    .messaging_head = "Messaging (MQTT)",
    .two_path_names = "{head}: public endpoint {public}, private endpoint {private}, port {port}.\n",
    .data_names = "Data (object storage): public endpoint {public}, private endpoint {private}, port {http} for "
                  "http, port {https} for https.\n",
    .http_lead = "Over http: ",
    .https_lead = "Over https: ",
    .both = "This host can connect to both the public and the private endpoints.\n",
    .both_http = "this host can connect to both the public and the private endpoints.\n",
    .both_https = "this host can connect to both the public and the private endpoints.\n",
    .public_only = "This host can connect to the public endpoint but not to the private endpoint; to use the "
                   "private endpoint, check the firewall and the leased line or VPN settings.\n",
    .private_only = "This host can connect to the private endpoint but not to the public endpoint; to use the "
                    "public endpoint, check the firewall and other network settings.\n",
    .neither = "This host can connect to neither the public nor the private endpoint; check the firewall, or "
               "ask your IT department or network provider to make sure that either endpoint can be reached "
               "on its port.\n",
    .data_public_only = "this host can connect to the public endpoint but not to the private endpoint; to use "
                        "the private endpoint, check the firewall and the leased line or VPN settings.\n",
    .data_private_only = "this host can connect to the private endpoint but not to the public endpoint; to use "
                         "the public endpoint, check the firewall and other network settings.\n",
    .data_neither = "this host can connect to neither the public nor the private endpoint; check the "
                    "firewall, or ask your IT department or network provider to make sure that either "
                    "endpoint can be reached on its port.\n",
    .tandem = "Database control private address: {address}, port {port}. {verdict}",
    .tandem_reachable = "This host can connect to it.\n",
    .tandem_unreachable = "This host cannot connect to it; check the firewall, or ask your IT department or "
                          "network provider to make sure the address can be reached on its port.\n",
    .no_name = "(none)",
};

const NetworkTexts& TextsIn(Language language) { return language == Language::kEn ? kEn : kZh; }

std::string_view Verdict(bool pub, bool vpc, std::string_view both, std::string_view public_only,
                         std::string_view private_only, std::string_view neither) {
  if (pub) return vpc ? both : public_only;
  return vpc ? private_only : neither;
}

bool PublicWorks(const network::GroupVerdict& verdict) {
  return verdict.kind == network::VerdictKind::kBoth || verdict.kind == network::VerdictKind::kPublicOnly;
}

bool PrivateWorks(const network::GroupVerdict& verdict) {
  return verdict.kind == network::VerdictKind::kBoth || verdict.kind == network::VerdictKind::kPrivateOnly;
}

std::string_view DataVerdictLead(int port, Language language) {
  return port == network::kHttp ? TextsIn(language).http_lead : TextsIn(language).https_lead;
}

// A name as the report shows it.
std::string_view Shown(std::string_view name, Language language) {
  return name.empty() ? TextsIn(language).no_name : name;
}

// text up to its first line feed.
std::string FirstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

}  // namespace

std::string_view NetworkHeader(Language language) { return TextsIn(language).header; }

std::string_view TwoPathVerdict(bool pub, bool vpc, Language language) {
  const NetworkTexts& texts = TextsIn(language);
  return Verdict(pub, vpc, texts.both, texts.public_only, texts.private_only, texts.neither);
}

std::string_view DataVerdict(int port, bool pub, bool vpc, Language language) {
  const NetworkTexts& texts = TextsIn(language);
  return Verdict(pub, vpc, port == network::kHttp ? texts.both_http : texts.both_https, texts.data_public_only,
                 texts.data_private_only, texts.data_neither);
}

std::string TwoPathGroupText(network::EndpointGroup group, const network::Endpoints& names, int port, bool pub, bool vpc,
                             Language language, std::string_view details) {
  const NetworkTexts& texts = TextsIn(language);
  std::string_view head = group == network::EndpointGroup::kControlApi ? texts.control_api_head : texts.messaging_head;
  return Fill(texts.two_path_names, {{"head", head},
                                     {"public", Shown(names.Pub, language)},
                                     {"private", Shown(names.Vpc, language)},
                                     {"port", std::to_string(port)}}) +
         std::string(TwoPathVerdict(pub, vpc, language)) + std::string(details);
}

std::string DataGroupText(const network::Endpoints& names, int http, int https, bool pub80, bool vpc80, bool pub443,
                          bool vpc443, Language language, std::string_view details) {
  return Fill(TextsIn(language).data_names, {{"public", Shown(names.Pub, language)},
                                             {"private", Shown(names.Vpc, language)},
                                             {"http", std::to_string(http)},
                                             {"https", std::to_string(https)}}) +
         std::string(DataVerdictLead(http, language)) + std::string(DataVerdict(http, pub80, vpc80, language)) +
         std::string(DataVerdictLead(https, language)) + std::string(DataVerdict(https, pub443, vpc443, language)) +
         std::string(details);
}

std::string TandemGroupText(std::string_view address, int port, bool reachable, Language language,
                            std::string_view details) {
  const NetworkTexts& texts = TextsIn(language);
  return Fill(texts.tandem, {{"address", Shown(address, language)},
                             {"port", std::to_string(port)},
                             {"verdict", reachable ? texts.tandem_reachable : texts.tandem_unreachable}}) +
         std::string(details) + "\n";
}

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
      if (!attempt.error.empty()) outcomes += "; " + attempt.error;
    } else {
      outcomes += "dial tcp " + net::AddressPortText(attempt.address) + ": " + AttemptError(attempt);
    }
  }
  // Resolved, but the limit came before a connection could even start.
  if (outcomes.empty()) outcomes = "dial tcp " + net::AddressForm(ip, port) + ": " + result.error;
  return line + outcomes + "\n";
}

std::string GroupText(const network::GroupResult& group, bool verbose, Language language) {
  std::string details;
  if (verbose) {
    for (const network::TestRun& test : group.tests) details += TestDetailLine(test.name, test.port, test.result);
  }
  const std::vector<network::GroupVerdict>& verdicts = group.verdicts;
  switch (group.group) {
    case network::EndpointGroup::kControlApi:
    case network::EndpointGroup::kMessaging:
      return TwoPathGroupText(group.group, group.names, verdicts.at(0).port, PublicWorks(verdicts.at(0)),
                              PrivateWorks(verdicts.at(0)), language, details);
    case network::EndpointGroup::kData:
      return DataGroupText(group.names, verdicts.at(0).port, verdicts.at(1).port, PublicWorks(verdicts.at(0)),
                           PrivateWorks(verdicts.at(0)), PublicWorks(verdicts.at(1)), PrivateWorks(verdicts.at(1)),
                           language, details);
    case network::EndpointGroup::kDatabaseControl:
      break;
  }
  return TandemGroupText(group.names.Vpc, verdicts.at(0).port,
                         verdicts.at(0).kind == network::VerdictKind::kReachable, language, details);
}

std::string VerdictLine(const network::GroupResult& group, const network::GroupVerdict& verdict,
                        Language language) {
  bool pub = PublicWorks(verdict), vpc = PrivateWorks(verdict);
  switch (group.group) {
    case network::EndpointGroup::kControlApi:
    case network::EndpointGroup::kMessaging:
      return FirstLine(TwoPathVerdict(pub, vpc, language));
    case network::EndpointGroup::kData:
      return std::string(DataVerdictLead(verdict.port, language)) +
             FirstLine(DataVerdict(verdict.port, pub, vpc, language));
    case network::EndpointGroup::kDatabaseControl:
      break;
  }
  return FirstLine(TandemGroupText(group.names.Vpc, verdict.port, verdict.kind == network::VerdictKind::kReachable,
                                   language));
}

}  // namespace qv
