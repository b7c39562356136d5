#include "output/diagnose_report.h"

#include <algorithm>

#include "diagnose/endpoint_plan.h"
#include "output/check_report.h"
#include "output/group_words.h"
#include "output/network_report.h"
#include "util/fill.h"
#include "util/quote.h"

namespace qv {
namespace {

using diagnose::Verdict;
using network::FailureReason;

// The diagnose report's words in every language, side by side: the one place
// a translator reads and changes them. Each is filled by util/fill; the holes
// it takes are named beside it.
struct DiagnoseTexts {
  std::string_view headline_none;      // {unknown} {region}
  std::string_view headline_one;       // {now} {unknown} {region}
  std::string_view headline_many;      // {count} {failing} {unknown} {region}
  std::string_view headline_unknown;   // {unknown} {region}: no known problem, unknown errors on the newest day
  std::string_view unknown_also;       // {unknown}: the {unknown} of the three above
  std::string_view unknown_kinds;      // {kinds} {newest}
  std::string_view one_kind;           // {n}
  std::string_view many_kinds;         // {n}
  std::string_view unknown_on_newest;  // {n}: the {newest} of unknown_kinds
  std::string_view unknown_none_newest;
  std::string_view one_failing;        // {now} of headline_one
  std::string_view one_not_failing;
  std::string_view region_option;      // {id}
  std::string_view region_logs;        // {id} {hosts}
  std::string_view region_none;
  std::string_view other_regions;      // {regions}: each "ID (HOSTS)"
  std::string_view other_region;       // {id} {hosts}
  std::string_view stale_days;         // {days}: the newest log day's age
  std::string_view stale_file;         // {days}: agent.log's
  std::string_view list_separator;
  std::string_view ongoing;
  std::string_view last_seen;
  std::string_view failing_now;
  std::string_view recovered;
  std::string_view not_probed;
  std::string_view network_type;
  std::string_view source_type;
  std::string_view one_line;           // {n}
  std::string_view many_lines;         // {n}
  std::string_view problem_days;       // {verdict} {identifier} {type} {seen} {present} {first} {last} {lines}
  std::string_view problem_one_day;    // {verdict} {identifier} {type} {seen} {present} {last} {lines}
  std::string_view problem_no_days;    // {verdict} {identifier} {type} {lines}: the database layout
  std::string_view now;                // {results}
  std::string_view endpoint;           // {endpoint} {place} {outcome}
  std::string_view place_group;        // {group} {path}: {group} as a place names it
  std::string_view place_region;       // {region}
  std::string_view public_path;
  std::string_view private_path;
  std::string_view connects;
  std::string_view no_address;         // {error}
  std::string_view refused;
  std::string_view timed_out;
  std::string_view unreachable;
  std::string_view no_interface;       // {error}
  std::string_view not_tested;
  std::string_view resolves;           // a name the logs only looked up, which resolves now
  std::string_view name_address;       // -v: an address beside a name on its line
  std::string_view resolver;           // -v: the resolver of a lookup
  std::string_view more_endpoints;     // {n}: the endpoints a line without -v leaves out
  std::string_view via_proxy;          // {proxy} {outcome}: the client's proxy for the endpoint, and its test's outcome
  std::string_view recovered_since;    // {last}
  std::string_view no_endpoint;
  std::string_view not_network;
  std::string_view clock_synchronised;
  std::string_view clock_not_synchronised;
  std::string_view clock_unknown;
  std::string_view remedy;             // {remedy} {link}
  std::string_view remedy_dns;
  std::string_view remedy_refused;
  std::string_view remedy_timeout;
  std::string_view remedy_unreachable;
  std::string_view remedy_no_interface;
  std::string_view region_heading;     // {id}
  std::string_view path_line;          // {group} {port} {verdict}: {group} the group's title
  std::string_view both;
  std::string_view public_only;
  std::string_view private_only;
  std::string_view neither;
  std::string_view reachable;
  std::string_view unreachable_group;
  std::string_view not_offered;
  std::string_view unknown_heading;    // {lines} {kinds}
  std::string_view unknown_dropped;    // {lines} {cap}
  std::string_view unknown_kind_days;  // {lines} {days} {last} {place} {template}
  std::string_view unknown_kind_no_days;  // {lines} {place} {template}: the database layout
  std::string_view one_day;            // {n}
  std::string_view many_days;          // {n}
  std::string_view unknown_more_one;
  std::string_view unknown_more;       // {n}
  std::string_view unknown_example;    // {example}
};

constexpr DiagnoseTexts kZh = {
    .headline_none = "诊断结果：日志中未发现已知问题{unknown}；{region}\n",
    .headline_one = "诊断结果：日志中发现1个已知问题，{now}{unknown}；{region}\n",
    .headline_many = "诊断结果：日志中发现{count}个已知问题，其中{failing}个当前仍然失败{unknown}；{region}\n",
    .headline_unknown = "诊断结果：日志中有{unknown}，未发现已知问题；{region}\n",
    .unknown_also = "，另有{unknown}",
    .unknown_kinds = "{kinds}qv不认识的错误日志{newest}",
    .one_kind = "{n}类",
    .many_kinds = "{n}类",
    .unknown_on_newest = "（其中{n}类出现在最新一天）",
    .unknown_none_newest = "（均未出现在最新一天）",
    .one_failing = "当前仍然失败",
    .one_not_failing = "当前未失败",
    .region_option = "地域{id}（由-r指定）。",
    .region_logs = "地域{id}（依据日志中的{hosts}）。",
    .region_none = "无法从日志判断地域，已跳过地域连通性检测；请用-r指定地域，如-r cn-hangzhou。",
    .other_regions = "注意：日志中还出现了其他地域：{regions}。\n",
    .other_region = "{id}（{hosts}）",
    .stale_days = "警告：最新一天的日志已是{days}天前：客户端可能已停止写日志，或日志写在别处。\n",
    .stale_file = "警告：agent.log已有{days}天未写入：客户端可能已停止写日志，或日志写在别处。\n",
    .list_separator = "、",
    .ongoing = "持续中",
    .last_seen = "最后出现",
    .failing_now = "当前失败",
    .recovered = "已恢复",
    .not_probed = "未检测",
    .network_type = "网络问题",
    .source_type = "源端问题",
    .one_line = "{n}行",
    .many_lines = "{n}行",
    .problem_days = "[{verdict}] {identifier}（{type}）：{present}天日志中有{seen}天出现，{first}至{last}，共{lines}。",
    .problem_one_day = "[{verdict}] {identifier}（{type}）：{present}天日志中有{seen}天出现，{last}，共{lines}。",
    .problem_no_days = "[{verdict}] {identifier}（{type}）：共{lines}。",
    .now = "当前：{results}。\n",
    .endpoint = "{endpoint}{place}{outcome}",
    .place_group = "（{group}，{path}）",
    .place_region = "（地域{region}）",
    .public_path = "公网",
    .private_path = "专线",
    .connects = "可连通",
    .no_address = "域名无法解析（{error}）",
    .refused = "连接被拒绝",
    .timed_out = "连接超时",
    .unreachable = "不可达（{error}）",
    .no_interface = "网络接口不存在（{error}）",
    .not_tested = "未检测（超出单次检测的端点上限）",
    .resolves = "域名可解析",
    .name_address = "未检测（日志中域名当时解析到的地址，以域名的检测为准）",
    .resolver = "未检测（域名解析所用的DNS服务器，以域名当前能否解析为准）",
    .more_endpoints = "，另有{n}个端点",
    .via_proxy = "（此为直连检测；客户端经代理{proxy}访问，该代理{outcome}）",
    .recovered_since = "；最后出现于{last}",
    .no_endpoint = "日志中未给出可检测的端点",
    .not_network = "非网络问题，无需连通性检测",
    .clock_synchronised = "系统时钟已同步",
    .clock_not_synchronised = "系统时钟未同步",
    .clock_unknown = "无法判断系统时钟是否同步",
    .remedy = "建议：{remedy}，详情请参考{link}。\n",
    .remedy_dns = "当前域名无法解析，建议检查DNS配置（/etc/resolv.conf）及DNS服务器是否可用",
    .remedy_refused = "当前连接被拒绝，建议检查对端服务或代理配置",
    .remedy_timeout = "当前连接超时，建议检查防火墙配置及上行带宽",
    .remedy_unreachable = "当前网络不可达，建议检查路由及网关配置",
    .remedy_no_interface = "地址中“%”后所指定的网络接口在本机不存在，建议检查网卡名称（ip link）",
    .region_heading = "\n地域{id}当前连通性：\n",
    .path_line = "{group} {port}端口：{verdict}",
    .both = "公网和专线均可连通",
    .public_only = "仅公网可连通",
    .private_only = "仅专线可连通",
    .neither = "公网和专线均不通",
    .reachable = "可连通",
    .unreachable_group = "不通",
    .not_offered = "该地域未提供",
    .unknown_heading = "\nqv不认识的错误：{kinds}，共{lines}，按行数从多到少：\n",
    .unknown_dropped = "其中{lines}所属的类超出{cap}类的上限，未单独列出。\n",
    .unknown_kind_days = "{lines}，{days}，最后一天{last}，首次出现于{place}：{template}\n",
    .unknown_kind_no_days = "{lines}，首次出现于{place}：{template}\n",
    .one_day = "{n}天",
    .many_days = "{n}天",
    .unknown_more_one = "另有1类。\n",
    .unknown_more = "另有{n}类。\n",
    .unknown_example = "示例：{example}\n",
};

constexpr DiagnoseTexts kEn = {
    .headline_none = "Diagnosis: no known problem in the logs{unknown}; {region}\n",
    .headline_one = "Diagnosis: 1 known problem in the logs, {now}{unknown}; {region}\n",
    .headline_many = "Diagnosis: {count} known problems in the logs, {failing} of them failing now{unknown}; {region}\n",
    .headline_unknown = "Diagnosis: {unknown} in the logs, and no known problem; {region}\n",
    .unknown_also = ", and {unknown}",
    .unknown_kinds = "{kinds} of error lines qv does not know{newest}",
    .one_kind = "{n} kind",
    .many_kinds = "{n} kinds",
    .unknown_on_newest = " ({n} on the newest log day)",
    .unknown_none_newest = " (none on the newest log day)",
    .one_failing = "failing now",
    .one_not_failing = "not failing now",
    .region_option = "region {id} (given with -r).",
    .region_logs = "region {id} (named in the logs by {hosts}).",
    .region_none = "the region cannot be told from the logs, so the region's endpoints were not tested; give it "
                   "with -r (for example -r cn-hangzhou).",
    .other_regions = "Note: the logs also name {regions}.\n",
    .other_region = "{id} ({hosts})",
    .stale_days = "Warning: the newest log day is {days} days old: the client may have stopped logging or logs "
                  "elsewhere.\n",
    .stale_file = "Warning: agent.log was last written {days} days ago: the client may have stopped logging or "
                  "logs elsewhere.\n",
    .list_separator = ", ",
    .ongoing = "ongoing",
    .last_seen = "last seen",
    .failing_now = "failing now",
    .recovered = "recovered",
    .not_probed = "not probed",
    .network_type = "network",
    .source_type = "source",
    .one_line = "{n} line",
    .many_lines = "{n} lines",
    .problem_days = "[{verdict}] \"{identifier}\" ({type}): seen on {seen} of {present} days, {first} to {last}, "
                    "{lines}.",
    .problem_one_day = "[{verdict}] \"{identifier}\" ({type}): seen on {seen} of {present} days, on {last}, "
                       "{lines}.",
    .problem_no_days = "[{verdict}] \"{identifier}\" ({type}): {lines}.",
    .now = "Now: {results}.\n",
    .endpoint = "{endpoint}{place} {outcome}",
    .place_group = " ({group}, {path})",
    .place_region = " (region {region})",
    .public_path = "public",
    .private_path = "private",
    .connects = "connects",
    .no_address = "does not resolve ({error})",
    .refused = "is refused",
    .timed_out = "times out",
    .unreachable = "is unreachable ({error})",
    .no_interface = "names a network interface this host does not have ({error})",
    .not_tested = "not tested (past the run's limit of endpoints)",
    .resolves = "resolves",
    .name_address = "not tested (the address its name gave then; the name's test decides)",
    .resolver = "not tested (the resolver of a lookup; whether the name resolves now decides)",
    .more_endpoints = ", and {n} more",
    .via_proxy = " (tested direct; the client goes through proxy {proxy}, which {outcome})",
    .recovered_since = "; last seen {last}",
    .no_endpoint = "its lines name no endpoint to test",
    .not_network = "not a network problem, nothing to test",
    .clock_synchronised = "the system clock is synchronised",
    .clock_not_synchronised = "the system clock is not synchronised",
    .clock_unknown = "whether the system clock is synchronised cannot be told",
    .remedy = "Remedy: {remedy} Details: {link}\n",
    .remedy_dns = "The name does not resolve now: check the DNS configuration (/etc/resolv.conf) and that its "
                  "servers answer.",
    .remedy_refused = "The connection is refused now: check the service at that address, or the proxy in the way.",
    .remedy_timeout = "Nothing answers in time now: check the firewall configuration and the upstream bandwidth.",
    .remedy_unreachable = "This host has no route there now: check the routes and the gateway.",
    .remedy_no_interface = "The network interface after the \"%\" of the address is not one of this host's: check "
                           "the interface names (ip link).",
    .region_heading = "\nRegion {id} now:\n",
    .path_line = "{group}, port {port}: {verdict}",
    .both = "public and private both connect",
    .public_only = "public only",
    .private_only = "private only",
    .neither = "neither public nor private connects",
    .reachable = "connects",
    .unreachable_group = "does not connect",
    .not_offered = "not offered in this region",
    .unknown_heading = "\nErrors qv does not know: {lines} in {kinds}, the largest first:\n",
    .unknown_dropped = "Of these, {lines} fell in rarer kinds past the limit of {cap} kinds, and are not listed.\n",
    .unknown_kind_days = "{lines} on {days}, last on {last}, first at {place}: {template}\n",
    .unknown_kind_no_days = "{lines}, first at {place}: {template}\n",
    .one_day = "{n} day",
    .many_days = "{n} days",
    .unknown_more_one = "And 1 more kind.\n",
    .unknown_more = "And {n} more kinds.\n",
    .unknown_example = "example: {example}\n",
};

const DiagnoseTexts& TextsIn(Language language) { return language == Language::kEn ? kEn : kZh; }

// "a, b and c" in the language's list form, each host already safe to print.
std::string Listed(const std::vector<std::string>& items, Language language) {
  std::string text;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k > 0) text += TextsIn(language).list_separator;
    text += items[k];
  }
  return text;
}

std::string RegionPart(const diagnose::RegionChoice& region, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  switch (region.chosen_by) {
    case diagnose::ChosenBy::kOption: return Fill(texts.region_option, {{"id", *region.id}});
    case diagnose::ChosenBy::kLogs:
      return Fill(texts.region_logs, {{"id", *region.id}, {"hosts", Listed(region.evidence, language)}});
    case diagnose::ChosenBy::kNone: break;
  }
  return std::string(texts.region_none);
}

std::string_view VerdictWord(Verdict verdict, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  switch (verdict) {
    case Verdict::kOngoing: return texts.ongoing;
    case Verdict::kLastSeen: return texts.last_seen;
    case Verdict::kFailingNow: return texts.failing_now;
    case Verdict::kRecovered: return texts.recovered;
    case Verdict::kNotProbed: break;
  }
  return texts.not_probed;
}

std::string Place(const diagnose::HostPlace& place, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  if (place.group && place.path) {
    return Fill(texts.place_group,
                {{"group", GroupPlace(*place.group, language)},
                 {"path", std::string(*place.path == network::NamePath::kPublic ? texts.public_path
                                                                               : texts.private_path)}});
  }
  if (place.region) return Fill(texts.place_region, {{"region", *place.region}});
  return "";
}

// What a test gave, for reason and result.
std::string ResultText(FailureReason reason, const net::PortCheckResult& result, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  switch (reason) {
    case FailureReason::kNone: return std::string(texts.connects);
    case FailureReason::kDns: return Fill(texts.no_address, {{"error", result.lookup_error}});
    case FailureReason::kRefused: return std::string(texts.refused);
    case FailureReason::kTimeout: return std::string(texts.timed_out);
    case FailureReason::kNoInterface: return Fill(texts.no_interface, {{"error", result.error}});
    case FailureReason::kUnreachable:
    case FailureReason::kNotOffered: break;
  }
  return Fill(texts.unreachable, {{"error", result.error}});
}

std::string Outcome(const diagnose::ProbedEndpoint& endpoint, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  switch (endpoint.named.role) {
    case check::EndpointRole::kNameAddress: return std::string(texts.name_address);
    case check::EndpointRole::kResolver: return std::string(texts.resolver);
    case check::EndpointRole::kTarget: break;
  }
  if (!endpoint.probed) return std::string(texts.not_tested);
  if (endpoint.reason != FailureReason::kNone && !endpoint.fails_now) return std::string(texts.resolves);
  return ResultText(endpoint.reason, endpoint.result, language);
}

// Where the client's requests to endpoint go through a proxy: that qv's test did not, and what the proxy does now.
std::string ProxyPart(const diagnose::ProbedEndpoint& endpoint, Language language) {
  if (!endpoint.proxy) return "";
  const diagnose::ClientProxy& proxy = *endpoint.proxy;
  return Fill(TextsIn(language).via_proxy, {{"proxy", net::AddressForm(proxy.address.host, proxy.address.port)},
                                            {"outcome", ResultText(proxy.reason, proxy.result, language)}});
}

// The first few endpoints a problem's lines target, those tested first; -v
// lists every one below.
constexpr size_t kShownEndpoints = 3;

std::string NowResults(const diagnose::Problem& problem, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  if (problem.clock) {
    switch (*problem.clock) {
      case diagnose::ClockSync::kSynchronised: return std::string(texts.clock_synchronised);
      case diagnose::ClockSync::kNotSynchronised: return std::string(texts.clock_not_synchronised);
      case diagnose::ClockSync::kUnknown: return std::string(texts.clock_unknown);
    }
  }
  if (problem.evidence.recipe->Type != check::RecipeType::kNetwork) return std::string(texts.not_network);
  if (problem.endpoints.empty()) return std::string(texts.no_endpoint);
  std::vector<const diagnose::ProbedEndpoint*> shown;
  for (const diagnose::ProbedEndpoint& endpoint : problem.endpoints) {
    if (endpoint.named.role == check::EndpointRole::kTarget) shown.push_back(&endpoint);
  }
  std::stable_partition(shown.begin(), shown.end(), [](const diagnose::ProbedEndpoint* e) { return e->probed; });
  size_t left_out = shown.size() - std::min(shown.size(), kShownEndpoints);
  shown.resize(shown.size() - left_out);
  std::vector<std::string> results;
  for (const diagnose::ProbedEndpoint* endpoint : shown) {
    results.push_back(Fill(texts.endpoint, {{"endpoint", net::AddressForm(endpoint->named.host, endpoint->port)},
                                            {"place", Place(endpoint->place, language)},
                                            {"outcome", Outcome(*endpoint, language) + ProxyPart(*endpoint, language)}}));
  }
  std::string text = Listed(results, language);
  if (left_out > 0) text += Fill(texts.more_endpoints, {{"n", std::to_string(left_out)}});
  if (problem.verdict == Verdict::kRecovered) {
    text += Fill(texts.recovered_since, {{"last", QuoteIfUnprintable(problem.evidence.last_day)}});
  }
  return text;
}

std::string_view GroupVerdictWord(network::VerdictKind kind, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  switch (kind) {
    case network::VerdictKind::kBoth: return texts.both;
    case network::VerdictKind::kPublicOnly: return texts.public_only;
    case network::VerdictKind::kPrivateOnly: return texts.private_only;
    case network::VerdictKind::kNeither: return texts.neither;
    case network::VerdictKind::kReachable: return texts.reachable;
    case network::VerdictKind::kUnreachable: return texts.unreachable_group;
    case network::VerdictKind::kNotOffered: break;
  }
  return texts.not_offered;
}

// "  2023-05-17: first at 2023-05-17/a.log:12, 40 lines in 2 files"
std::string DayLine(const check::DayPosition& day) {
  std::string line = "  ";
  if (!day.day.empty()) line.append(QuoteIfUnprintable(day.day)).append(": ");
  return line + FirstAtText(day.file, day.line) + ", " + TallyText(day.lines, day.files) + "\n";
}


// "1 kind", "7 kinds", "1,234 lines" in the language.
std::string Counted(int64_t n, std::string_view one, std::string_view many) {
  return Fill(n == 1 ? one : many, {{"n", Grouped(n)}});
}

// The headline's count of kinds of error lines qv does not know, and how many
// stand on the newest day (the database layout has no days); empty where there are none.
std::string UnknownKindsPart(const diagnose::DiagnoseResult& result, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  const kinds::Unknown& unknown = result.check.report.unknown;
  if (unknown.kinds == 0) return "";
  std::string newest;
  if (!result.check.single_file) {
    newest = result.unknown_on_newest_day > 0
                 ? Fill(texts.unknown_on_newest, {{"n", Grouped(result.unknown_on_newest_day)}})
                 : std::string(texts.unknown_none_newest);
  }
  return Fill(texts.unknown_kinds,
              {{"kinds", Counted(unknown.kinds, texts.one_kind, texts.many_kinds)}, {"newest", newest}});
}

// One kind's line: its lines, days and last day, where first, and its template.
std::string UnknownKindLine(const kinds::Kind& kind, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  std::string lines = Counted(kind.lines, texts.one_line, texts.many_lines);
  std::string place = PlaceText(kind.first);
  std::string pattern = QuoteIfUnprintable(kind.pattern);
  if (kind.last_day.empty()) {
    return Fill(texts.unknown_kind_no_days, {{"lines", lines}, {"place", place}, {"template", pattern}});
  }
  return Fill(texts.unknown_kind_days, {{"lines", lines},
                                        {"days", Counted(kind.days_seen, texts.one_day, texts.many_days)},
                                        {"last", QuoteIfUnprintable(kind.last_day)},
                                        {"place", place},
                                        {"template", pattern}});
}

}  // namespace

std::string DiagnoseHeadline(const diagnose::DiagnoseResult& result, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  size_t failing = 0;
  for (const diagnose::Problem& problem : result.problems) failing += problem.failing_now;
  std::string region = RegionPart(result.region, language);
  std::string unknown = UnknownKindsPart(result, language);
  std::string also = unknown.empty() ? "" : Fill(texts.unknown_also, {{"unknown", unknown}});
  std::string text;
  if (result.problems.empty() && result.unknown_on_newest_day > 0) {
    // Errors the client logs now are no clean bill of health: they lead.
    text = Fill(texts.headline_unknown, {{"unknown", unknown}, {"region", region}});
  } else if (result.problems.empty()) {
    text = Fill(texts.headline_none, {{"unknown", also}, {"region", region}});
  } else if (result.problems.size() == 1) {
    text = Fill(texts.headline_one, {{"now", std::string(failing ? texts.one_failing : texts.one_not_failing)},
                                     {"unknown", also},
                                     {"region", region}});
  } else {
    text = Fill(texts.headline_many, {{"count", std::to_string(result.problems.size())},
                                      {"failing", std::to_string(failing)},
                                      {"unknown", also},
                                      {"region", region}});
  }
  if (result.stale) {
    text += Fill(result.stale->single_file ? texts.stale_file : texts.stale_days,
                 {{"days", std::to_string(result.stale->days)}});
  }
  if (!result.region.others.empty()) {
    std::vector<std::string> others;
    for (const diagnose::NamedRegion& other : result.region.others) {
      others.push_back(Fill(texts.other_region, {{"id", other.id}, {"hosts", Listed(other.hosts, language)}}));
    }
    text += Fill(texts.other_regions, {{"regions", Listed(others, language)}});
  }
  return text;
}

std::string_view ProblemVerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOngoing: return "ongoing";
    case Verdict::kLastSeen: return "last_seen";
    case Verdict::kFailingNow: return "failing_now";
    case Verdict::kRecovered: return "recovered";
    case Verdict::kNotProbed: break;
  }
  return "not_probed";
}

std::string_view ClockSyncName(diagnose::ClockSync sync) {
  switch (sync) {
    case diagnose::ClockSync::kSynchronised: return "synchronised";
    case diagnose::ClockSync::kNotSynchronised: return "not_synchronised";
    case diagnose::ClockSync::kUnknown: break;
  }
  return "unknown";
}

std::string RemedyOf(const diagnose::Problem& problem, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  switch (problem.failing) {
    case FailureReason::kDns: return std::string(texts.remedy_dns);
    case FailureReason::kRefused: return std::string(texts.remedy_refused);
    case FailureReason::kTimeout: return std::string(texts.remedy_timeout);
    case FailureReason::kUnreachable: return std::string(texts.remedy_unreachable);
    case FailureReason::kNoInterface: return std::string(texts.remedy_no_interface);
    case FailureReason::kNone:
    case FailureReason::kNotOffered: break;
  }
  return check::SolutionIn(*problem.evidence.recipe, language);
}

std::string ProblemLine(const diagnose::Problem& problem, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  const check::Evidence& evidence = problem.evidence;
  const check::Recipe& recipe = *evidence.recipe;
  std::string_view pattern = evidence.last_day.empty() ? texts.problem_no_days
                             : evidence.days_seen == 1 ? texts.problem_one_day
                                                       : texts.problem_days;
  return Fill(pattern,
              {{"verdict", VerdictWord(problem.verdict, language)},
               {"identifier", recipe.Identifier},
               {"type", recipe.Type == check::RecipeType::kNetwork ? texts.network_type : texts.source_type},
               {"lines", Fill(evidence.lines == 1 ? texts.one_line : texts.many_lines,
                              {{"n", std::to_string(evidence.lines)}})},
               {"seen", std::to_string(evidence.days_seen)},
               {"present", std::to_string(evidence.days_present)},
               {"first", QuoteIfUnprintable(evidence.first_day)},
               {"last", QuoteIfUnprintable(evidence.last_day)}});
}

std::string ProblemText(const diagnose::Problem& problem, bool verbose, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  std::string text = "\n";
  text.append(ProblemLine(problem, language)).append("\n");
  text += Fill(texts.now, {{"results", NowResults(problem, language)}});
  text += Fill(texts.remedy, {{"remedy", RemedyOf(problem, language)}, {"link", problem.evidence.recipe->DocLink}});
  if (verbose) {
    for (const check::DayPosition& day : problem.evidence.days) text += DayLine(day);
    // Every endpoint, those the "Now:" line leaves out and the evidence too.
    for (const diagnose::ProbedEndpoint& endpoint : problem.endpoints) {
      if (!endpoint.probed) {
        text += "  " + net::AddressForm(endpoint.named.host, endpoint.port) + " " + Outcome(endpoint, language) + "\n";
        continue;
      }
      text += TestDetailLine(endpoint.named.host, endpoint.port, endpoint.result);
      if (!endpoint.named.resolver.empty()) {
        text += "    the logs looked it up on " + endpoint.named.resolver + "\n";
      }
      if (endpoint.proxy) {
        const net::ProxyAddress& proxy = endpoint.proxy->address;
        text += "    the client goes through proxy " + proxy.scheme + "://" + net::AddressForm(proxy.host, proxy.port) +
                "\n  " + TestDetailLine(proxy.host, proxy.port, endpoint.proxy->result);
      }
    }
  }
  return text;
}

std::string PathLine(const network::GroupResult& group, const network::GroupVerdict& verdict, Language language) {
  return Fill(TextsIn(language).path_line, {{"group", GroupTitle(group.group, language)},
                                            {"port", std::to_string(verdict.port)},
                                            {"verdict", GroupVerdictWord(verdict.kind, language)}});
}

std::string RegionPathsText(const network::NetworkResult& network, bool verbose, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  std::string text = Fill(texts.region_heading, {{"id", network.region}});
  for (const network::GroupResult& group : network.groups) {
    for (const network::GroupVerdict& verdict : group.verdicts) {
      text.append(PathLine(group, verdict, language)).append("\n");
    }
    if (verbose) {
      for (const network::TestRun& test : group.tests) text += TestDetailLine(test.name, test.port, test.result);
    }
  }
  return text;
}

std::string UnknownErrorsText(const diagnose::DiagnoseResult& result, bool verbose, Language language) {
  const DiagnoseTexts& texts = TextsIn(language);
  const kinds::Unknown& unknown = result.check.report.unknown;
  if (unknown.lines == 0) return "";
  std::string text = Fill(texts.unknown_heading, {{"lines", Counted(unknown.lines, texts.one_line, texts.many_lines)},
                                                  {"kinds", Counted(unknown.kinds, texts.one_kind, texts.many_kinds)}});
  if (unknown.dropped > 0) {
    text += Fill(texts.unknown_dropped, {{"lines", Counted(unknown.dropped, texts.one_line, texts.many_lines)},
                                         {"cap", Grouped(static_cast<int64_t>(kinds::kMaxKinds))}});
  }
  const size_t shown = std::min(unknown.groups.size(), kShownUnknownKinds);
  for (size_t k = 0; k < shown; ++k) {
    text += UnknownKindLine(unknown.groups[k], language);
    if (verbose) text += "  " + Fill(texts.unknown_example, {{"example", QuoteIfUnprintable(unknown.groups[k].example)}});
  }
  const size_t more = unknown.groups.size() - shown;
  if (more > 0) {
    text += more == 1 ? std::string(texts.unknown_more_one)
                      : Fill(texts.unknown_more, {{"n", Grouped(static_cast<int64_t>(more))}});
  }
  // -v lists more of the rest as detail lines, so that without them the report reads as without -v.
  if (verbose) {
    for (size_t k = shown; k < unknown.groups.size() && k < kShownUnknownKindsVerbose; ++k) {
      text += "  " + UnknownKindLine(unknown.groups[k], language);
      text += "    " + Fill(texts.unknown_example, {{"example", QuoteIfUnprintable(unknown.groups[k].example)}});
    }
  }
  return text;
}

}  // namespace qv
