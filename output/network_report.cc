#include "output/network_report.h"

#include "network/ports.h"
#include "output/group_words.h"
#include "util/fill.h"

namespace qv {
namespace {

// The network report's words in every language, side by side: the one place a
// translator reads and changes them. Each is filled by util/fill; the holes it
// takes are named beside it. Verdicts end with their line feed.
struct NetworkTexts {
  std::string_view header;
  std::string_view two_path_names;  // {head} {public} {private} {port}: {head} the group's title
  std::string_view data_names;      // {head} {public} {private} {http} {https}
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
  std::string_view tandem;          // {head} {address} {port} {verdict}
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
    .two_path_names = "{head}公网域名为：{public}，专线域名为：{private}，端口号：{port}。\n",
    .data_names = "{head}公网域名为：{public}，专线域名为：{private}，http连接端口号：{http}， "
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
    .tandem = "{head}为：{address}，端口号：{port}。{verdict}",
    .tandem_reachable = "本机可正常访问。\n",
    .tandem_unreachable = "本机无法使访问，请检查防火墙或咨询IT，宽带运营商，确保对应地址及端口可正常访问。\n",
    .no_name = "",
};

constexpr NetworkTexts kEn = {
    .header = "Network check results:\n",
    .two_path_names = "{head}: public endpoint {public}, private endpoint {private}, port {port}.\n",
    .data_names = "{head}: public endpoint {public}, private endpoint {private}, port {http} for "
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
    .tandem = "{head} private address: {address}, port {port}. {verdict}",
    .tandem_reachable = "This host can connect to it.\n",
    .tandem_unreachable = "This host cannot connect to it; check the firewall, or ask your IT department or "
                          "network provider to make sure the address can be reached on its port.\n",
    .no_name = "(none)",
};

const NetworkTexts& TextsIn(Language language) { return language == Language::kEn ? kEn : kZh; }

// The verdict of kind among a two-path group's four texts: those a group of
// another kind of verdict prints as neither.
std::string_view ByKind(network::VerdictKind kind, std::string_view both, std::string_view public_only,
                        std::string_view private_only, std::string_view neither) {
  switch (kind) {
    case network::VerdictKind::kBoth: return both;
    case network::VerdictKind::kPublicOnly: return public_only;
    case network::VerdictKind::kPrivateOnly: return private_only;
    case network::VerdictKind::kNeither:
    case network::VerdictKind::kReachable:
    case network::VerdictKind::kUnreachable:
    case network::VerdictKind::kNotOffered: break;
  }
  return neither;
}

std::string_view TandemVerdict(network::VerdictKind kind, Language language) {
  const NetworkTexts& texts = TextsIn(language);
  return kind == network::VerdictKind::kReachable ? texts.tandem_reachable : texts.tandem_unreachable;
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

std::string_view TwoPathVerdict(network::VerdictKind kind, Language language) {
  const NetworkTexts& texts = TextsIn(language);
  return ByKind(kind, texts.both, texts.public_only, texts.private_only, texts.neither);
}

std::string_view DataVerdict(int port, network::VerdictKind kind, Language language) {
  const NetworkTexts& texts = TextsIn(language);
  return ByKind(kind, port == network::kHttp ? texts.both_http : texts.both_https, texts.data_public_only,
                texts.data_private_only, texts.data_neither);
}

std::string TwoPathGroupText(network::EndpointGroup group, const network::Endpoints& names,
                             const network::GroupVerdict& verdict, Language language, std::string_view details) {
  const NetworkTexts& texts = TextsIn(language);
  return Fill(texts.two_path_names, {{"head", GroupTitle(group, language)},
                                     {"public", Shown(names.Pub, language)},
                                     {"private", Shown(names.Vpc, language)},
                                     {"port", std::to_string(verdict.port)}}) +
         std::string(TwoPathVerdict(verdict.kind, language)) + std::string(details);
}

std::string DataGroupText(const network::Endpoints& names, const network::GroupVerdict& http,
                          const network::GroupVerdict& https, Language language, std::string_view details) {
  return Fill(TextsIn(language).data_names, {{"head", GroupTitle(network::EndpointGroup::kData, language)},
                                             {"public", Shown(names.Pub, language)},
                                             {"private", Shown(names.Vpc, language)},
                                             {"http", std::to_string(http.port)},
                                             {"https", std::to_string(https.port)}}) +
         std::string(DataVerdictLead(http.port, language)) +
         std::string(DataVerdict(http.port, http.kind, language)) +
         std::string(DataVerdictLead(https.port, language)) +
         std::string(DataVerdict(https.port, https.kind, language)) + std::string(details);
}

std::string TandemGroupText(std::string_view address, const network::GroupVerdict& verdict, Language language,
                            std::string_view details) {
  const NetworkTexts& texts = TextsIn(language);
  return Fill(texts.tandem, {{"head", GroupTitle(network::EndpointGroup::kDatabaseControl, language)},
                             {"address", Shown(address, language)},
                             {"port", std::to_string(verdict.port)},
                             {"verdict", TandemVerdict(verdict.kind, language)}}) +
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
      return TwoPathGroupText(group.group, group.names, verdicts.at(0), language, details);
    case network::EndpointGroup::kData:
      return DataGroupText(group.names, verdicts.at(0), verdicts.at(1), language, details);
    case network::EndpointGroup::kDatabaseControl:
      break;
  }
  return TandemGroupText(group.names.Vpc, verdicts.at(0), language, details);
}

std::string VerdictLine(const network::GroupResult& group, const network::GroupVerdict& verdict,
                        Language language) {
  switch (group.group) {
    case network::EndpointGroup::kControlApi:
    case network::EndpointGroup::kMessaging:
      return FirstLine(TwoPathVerdict(verdict.kind, language));
    case network::EndpointGroup::kData:
      return std::string(DataVerdictLead(verdict.port, language)) +
             FirstLine(DataVerdict(verdict.port, verdict.kind, language));
    case network::EndpointGroup::kDatabaseControl:
      break;
  }
  return FirstLine(TandemGroupText(group.names.Vpc, verdict, language));
}

}  // namespace qv
