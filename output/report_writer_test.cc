// Every writer over one table of runs, in-process: the text report, its -v
// details, the English one and the JSON document render the same decided
// facts, and the messages beside them go to standard error in order.
#include "output/report_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>
#include <regex>

#include "net/lookup.h"
#include "output/diagnose_report.h"
#include "testing/captured_sink.h"
#include "testing/verdict_texts.h"
#include "util/doc_link.h"

namespace qv {
namespace {

using testing::CapturedSink;

enum class Form { kText, kVerbose, kEnglish, kJson };

// A run as the actions hand it over, replayed into a writer event by event.
struct Fixture {
  std::string name;
  std::function<RunReport()> run;
};

const check::Recipe kTimeoutRecipe = {"i/o timeout", "", "超时", "d", check::RecipeType::kNetwork, "Time-out.",
                                     "io_timeout"};
const check::Recipe kLockRecipe = {"locked", "file", "解锁", "e", check::RecipeType::kSource, "Unlock.", "locked"};

RunReport FoundRun() {
  check::CheckResult result;
  result.source_type = ParseSourceType("vm");
  result.log_path = "logs";
  result.outcome = check::CheckOutcome::kProblemsFound;
  check::DailyDiagnosis day;
  day.date = "2023-05-17";
  check::FileDiagnosis file;
  file.file = "logs/2023-05-17/a.log";
  file.diagInfo.push_back({&kTimeoutRecipe, "https://x.example.com", 2, 3, {}, {}});
  file.diagInfo.push_back({&kLockRecipe, "", 1, 9, {}, {}});
  day.fileDiagList.push_back(file);
  day.tallies["i/o timeout"] = {5, 2, {{"https://x.example.com", "https://y.example.com"}, false}, {}};
  day.tallies["locked"] = {1, 1, {}, {}};
  result.report.dailyDiagInfo.push_back(day);
  result.report.read_errors.push_back({"logs/2023-05-17/b.log", "input/output error"});
  return {"check", 0, result, {}, {}, {}, {}};
}

RunReport CheckEndedIn(check::CheckOutcome outcome, std::optional<std::string> log_path, std::string type = "vm") {
  check::CheckResult result;
  result.source_type = ParseSourceType(type);
  result.single_file = check::SingleFileLayout(result.source_type);
  result.log_path = std::move(log_path);
  result.outcome = outcome;
  return {"check", 0, result, {}, {}, {}, {}};
}

network::GroupResult Group(network::EndpointGroup kind, network::Endpoints names,
                           std::vector<std::pair<int, bool>> tests) {
  network::GroupResult group{kind, std::move(names), {}, {}, {}};
  bool pub = kind != network::EndpointGroup::kDatabaseControl;
  for (auto [port, reachable] : tests) {
    std::string name = pub ? group.names.Pub : group.names.Vpc;
    net::PortCheckResult result{reachable, reachable ? "" : "i/o timeout", false, "", {}};
    if (reachable) {
      net::SocketAddress address = net::ParseAddress("192.0.2.1").value();
      net::SetPort(address, port);
      result.attempts.push_back({address, net::AttemptOutcome::Kind::kConnected, "", std::chrono::milliseconds(12)});
    }
    group.tests.push_back({name, pub ? network::NamePath::kPublic : network::NamePath::kPrivate, port, result});
    if (kind != network::EndpointGroup::kDatabaseControl) pub = !pub;
  }
  return group;
}

RunReport NetworkRun() {
  network::NetworkResult result;
  result.region = "cn-hangzhou";
  result.source_type = ParseSourceType("db");
  result.groups.push_back(Group(network::EndpointGroup::kMessaging, {"m.example.com", "mv.example.com", ""},
                                {{443, true}, {443, false}}));
  result.groups.push_back(Group(network::EndpointGroup::kDatabaseControl, {"", "198.51.100.14", ""}, {{60305, true}}));
  // Verdicts a writer never re-derives: they are what it prints.
  result.groups[0].verdicts = {{443, network::VerdictKind::kPublicOnly}};
  result.groups[1].verdicts = {{60305, network::VerdictKind::kReachable}};
  return {"network", 0, {}, result, {}, {}, {}};
}

net::SocketAddress At(const char* ip) {
  net::SocketAddress address = net::ParseAddress(ip).value();
  net::SetPort(address, 443);
  return address;
}

net::PortCheckResult Connected() {
  net::PortCheckResult result;
  result.reachable = true;
  result.attempts.push_back({At("192.0.2.1"), net::AttemptOutcome::Kind::kConnected, "", std::chrono::milliseconds(12)});
  return result;
}

net::PortCheckResult TimedOut() {
  net::PortCheckResult result;
  result.error = "i/o timeout";
  result.attempts.push_back({At("192.0.2.9"), net::AttemptOutcome::Kind::kTimedOut, "", {}});
  return result;
}

const check::Recipe kClockRecipe = {"The difference between the request time and the current time is too large.",
                                    "", "校时", "c", check::RecipeType::kSource, "Set the clock.", "clock_skew"};

// A diagnose run: one problem failing on the newest day, one recovered, one
// with no endpoint, the clock's; the region named by the logs, one of its
// groups with no names in the tables.
RunReport DiagnoseRun() {
  diagnose::DiagnoseResult result;
  result.check = CheckEndedIn(check::CheckOutcome::kProblemsFound, "logs").check.value();
  result.check.report.days_present = 7;
  result.check.report.newest_day = "2023-05-17";
  result.region = {"cn-hangzhou", diagnose::ChosenBy::kLogs, {"depot.cn-hangzhou.example.com"}, {}};
  diagnose::Problem ongoing;
  ongoing.evidence = {&kTimeoutRecipe, "2023-05-11", "2023-05-17", 5, 7, 120, 9,
                      {"2023-05-11", "2023-05-11/a.log", 4, 2, 1}, true,
                      {{"2023-05-17", "2023-05-17/a.log", 3, 100, 8}, {"2023-05-11", "2023-05-11/a.log", 4, 20, 1}},
                      {}, {}, {}};
  ongoing.verdict = diagnose::Verdict::kOngoing;
  ongoing.failing_now = true;
  ongoing.endpoints.push_back({{"depot.cn-hangzhou.example.com", 443, ""},
                               {"cn-hangzhou", network::EndpointGroup::kData, network::NamePath::kPublic}, 443, true,
                               TimedOut(), network::FailureReason::kTimeout, false, {}, true});
  ongoing.failing = network::FailureReason::kTimeout;
  diagnose::Problem recovered;
  recovered.evidence = {&kTimeoutRecipe, "2023-05-12", "2023-05-12", 1, 7, 1, 1,
                        {"2023-05-12", "2023-05-12/b.log", 8, 1, 1}, false,
                        {{"2023-05-12", "2023-05-12/b.log", 8, 1, 1}}, {}, {}, {}};
  recovered.verdict = diagnose::Verdict::kRecovered;
  recovered.endpoints.push_back({{"203.0.113.9", 0, "127.0.0.53:53"}, {}, 443, true, Connected(),
                                 network::FailureReason::kNone, false, {}, false});
  diagnose::Problem clock;
  clock.evidence = {&kClockRecipe, "2023-05-13", "2023-05-14", 2, 7, 3, 2,
                    {"2023-05-13", "2023-05-13/c.log", 1, 1, 1}, false,
                    {{"2023-05-14", "2023-05-14/c.log", 2, 2, 1}, {"2023-05-13", "2023-05-13/c.log", 1, 1, 1}}, {}, {}, {}};
  clock.clock = diagnose::ClockSync::kNotSynchronised;
  result.problems = {ongoing, recovered, clock};
  network::NetworkResult network;
  network.region = "cn-hangzhou";
  network.source_type = ParseSourceType("vm");
  network::GroupResult api{network::EndpointGroup::kControlApi, {}, {}, {{443, network::VerdictKind::kNotOffered}}, {}};
  api.tests = {{"", network::NamePath::kPublic, 443, {}}, {"", network::NamePath::kPrivate, 443, {}}};
  network::GroupResult data{network::EndpointGroup::kData, {"d.example.com", "dv.example.com", ""}, {},
                            {{80, network::VerdictKind::kNeither}, {443, network::VerdictKind::kPublicOnly}}, {}};
  data.tests = {{"d.example.com", network::NamePath::kPublic, 80, TimedOut()},
                {"dv.example.com", network::NamePath::kPrivate, 80, TimedOut()},
                {"d.example.com", network::NamePath::kPublic, 443, Connected()},
                {"dv.example.com", network::NamePath::kPrivate, 443, TimedOut()}};
  network.groups = {api, data};
  result.network = network;
  RunReport run;
  run.action = "diagnose";
  run.diagnose = std::move(result);
  return run;
}

std::unique_ptr<ReportWriter> WriterFor(Form form, Sink& sink) {
  switch (form) {
    case Form::kText: return MakeTextWriter(sink, false, Language::kZh);
    case Form::kVerbose: return MakeTextWriter(sink, true, Language::kZh);
    case Form::kEnglish: return MakeTextWriter(sink, false, Language::kEn);
    case Form::kJson: break;
  }
  return MakeJsonWriter(sink, Language::kZh);
}

// Replays run as the actions tell it, then finishes it.
CapturedSink Render(const RunReport& run, Form form) {
  CapturedSink sink;
  std::unique_ptr<ReportWriter> writer = WriterFor(form, sink);
  if (run.check && run.check->log_path) writer->CheckLocated(*run.check);
  if (run.diagnose) writer->CheckLocated(run.diagnose->check);
  if (run.check) {
    for (const check::ReadFailure& failure : run.check->report.read_errors) writer->ReadFailed(failure);
  }
  if (run.network) {
    writer->NetworkStarted(*run.network);
    for (const network::GroupResult& group : run.network->groups) writer->NetworkGroupDone(group);
  }
  writer->Finish(run);
  return sink;
}

const std::string kFoundZh =
    "客户端日志路径为logs\n\n在2023-05-17，检测到如下问题：\n"
    "本机到https://x.example.com的请求异常i/o timeout，超时，详情请参考d。\n"
    "locked，解锁，详情请参考e。\n";
const std::string kMessagingZh =
    "网络检测结果如下：\n\n管控（通信）网络公网域名为：m.example.com，专线域名为：mv.example.com，端口号：443。\n" +
    testing::kPubOnly + "\n管控专线地址为：198.51.100.14，端口号：60305。" + testing::kTandemOk + "\n\n";

TEST(ReportWriter, EveryFormOfOneTableOfRuns) {
  const struct {
    Fixture fixture;
    Form form;
    std::string out;
    std::string err;  // a regular expression over standard error
  } cases[] = {
      {{"found", FoundRun}, Form::kText, kFoundZh, R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d read logs/2023-05-17/b\.log: input/output error\n)"},
      {{"found", FoundRun}, Form::kVerbose,
       "客户端日志路径为logs\n\n在2023-05-17，检测到如下问题：\n"
       "本机到https://x.example.com的请求异常i/o timeout，超时，详情请参考d。\n"
       "  5 lines in 2 files; first at 2023-05-17/a.log:3; 2 addresses: https://x.example.com, "
       "https://y.example.com\n"
       "locked，解锁，详情请参考e。\n  1 line in 1 file; first at 2023-05-17/a.log:9\n",
       R"(.* read logs/2023-05-17/b\.log: input/output error\n)"},
      {{"found", FoundRun}, Form::kEnglish,
       "Client log directory: logs\n\nProblems found on 2023-05-17:\n"
       "The client logged \"i/o timeout\" for requests from this host to https://x.example.com. Time-out. "
       "Details: d\n"
       "The client logged \"locked\" as an error. Unlock. Details: e\n",
       R"(.* read logs/2023-05-17/b\.log: input/output error\n)"},
      {{"path missing", [] { return CheckEndedIn(check::CheckOutcome::kPathMissing, "/nope"); }}, Form::kText,
       "客户端日志路径为/nope\nCannot find agent installation path\n", ""},
      {{"not a directory", [] { return CheckEndedIn(check::CheckOutcome::kNotADirectory, "/f"); }}, Form::kText,
       "客户端日志路径为/f\nError: log path is not dir", ""},
      {{"type of no meaning", [] { return CheckEndedIn(check::CheckOutcome::kUnsupportedSourceType, {}, "VM"); }},
       Form::kEnglish, "Not supported sourceType VM", ""},
      {{"network", NetworkRun}, Form::kText, kMessagingZh, ""},
      {{"network", NetworkRun}, Form::kVerbose,
       "网络检测结果如下：\n\n管控（通信）网络公网域名为：m.example.com，专线域名为：mv.example.com，端口号：443。\n" +
           testing::kPubOnly +
           "  m.example.com:443 connected to 192.0.2.1 in 12 ms\n"
           "  mv.example.com:443 dial tcp mv.example.com:443: i/o timeout\n"
           "\n管控专线地址为：198.51.100.14，端口号：60305。" +
           testing::kTandemOk + "  198.51.100.14:60305 connected to 192.0.2.1 in 12 ms\n\n\n",
       ""},
      {{"diagnose", DiagnoseRun}, Form::kText,
       "客户端日志路径为logs\n"
       "诊断结果：日志中发现3个已知问题，其中1个当前仍然失败；地域cn-hangzhou（依据日志中的depot.cn-hangzhou.example.com）。\n"
       "\n"
       "[持续中] i/o timeout（网络问题）：7天日志中有5天出现，2023-05-11至2023-05-17，共120行。\n"
       "当前：depot.cn-hangzhou.example.com:443（数据网络，公网）连接超时。\n"
       "建议：当前连接超时，建议检查防火墙配置及上行带宽，详情请参考d。\n"
       "\n"
       "[已恢复] i/o timeout（网络问题）：7天日志中有1天出现，2023-05-12，共1行。\n"
       "当前：203.0.113.9:443可连通；最后出现于2023-05-12。\n"
       "建议：超时，详情请参考d。\n"
       "\n"
       "[未检测] The difference between the request time and the current time is too large.（源端问题）：7天日志中有2天出现，2023-05-13至2023-05-14，共3行。\n"
       "当前：系统时钟未同步。\n"
       "建议：校时，详情请参考c。\n"
       "\n"
       "地域cn-hangzhou当前连通性：\n"
       "管控网络 443端口：该地域未提供\n"
       "数据网络 80端口：公网和专线均不通\n"
       "数据网络 443端口：仅公网可连通\n",
       ""},
      {{"diagnose", DiagnoseRun}, Form::kVerbose,
       "客户端日志路径为logs\n"
       "诊断结果：日志中发现3个已知问题，其中1个当前仍然失败；地域cn-hangzhou（依据日志中的depot.cn-hangzhou.example.com）。\n"
       "\n"
       "[持续中] i/o timeout（网络问题）：7天日志中有5天出现，2023-05-11至2023-05-17，共120行。\n"
       "当前：depot.cn-hangzhou.example.com:443（数据网络，公网）连接超时。\n"
       "建议：当前连接超时，建议检查防火墙配置及上行带宽，详情请参考d。\n"
       "  2023-05-17: first at 2023-05-17/a.log:3, 100 lines in 8 files\n"
       "  2023-05-11: first at 2023-05-11/a.log:4, 20 lines in 1 file\n"
       "  depot.cn-hangzhou.example.com:443 dial tcp 192.0.2.9:443: i/o timeout\n"
       "\n"
       "[已恢复] i/o timeout（网络问题）：7天日志中有1天出现，2023-05-12，共1行。\n"
       "当前：203.0.113.9:443可连通；最后出现于2023-05-12。\n"
       "建议：超时，详情请参考d。\n"
       "  2023-05-12: first at 2023-05-12/b.log:8, 1 line in 1 file\n"
       "  203.0.113.9:443 connected to 192.0.2.1 in 12 ms\n"
       "    the logs looked it up on 127.0.0.53:53\n"
       "\n"
       "[未检测] The difference between the request time and the current time is too large.（源端问题）：7天日志中有2天出现，2023-05-13至2023-05-14，共3行。\n"
       "当前：系统时钟未同步。\n"
       "建议：校时，详情请参考c。\n"
       "  2023-05-14: first at 2023-05-14/c.log:2, 2 lines in 1 file\n"
       "  2023-05-13: first at 2023-05-13/c.log:1, 1 line in 1 file\n"
       "\n"
       "地域cn-hangzhou当前连通性：\n"
       "管控网络 443端口：该地域未提供\n"
       "  :443 no name in the table for this region\n"
       "  :443 no name in the table for this region\n"
       "数据网络 80端口：公网和专线均不通\n"
       "数据网络 443端口：仅公网可连通\n"
       "  d.example.com:80 dial tcp 192.0.2.9:443: i/o timeout\n"
       "  dv.example.com:80 dial tcp 192.0.2.9:443: i/o timeout\n"
       "  d.example.com:443 connected to 192.0.2.1 in 12 ms\n"
       "  dv.example.com:443 dial tcp 192.0.2.9:443: i/o timeout\n",
       ""},
      {{"diagnose", DiagnoseRun}, Form::kEnglish,
       "Client log directory: logs\n"
       "Diagnosis: 3 known problems in the logs, 1 of them failing now; region cn-hangzhou (named in the logs by depot.cn-hangzhou.example.com).\n"
       "\n"
       "[ongoing] \"i/o timeout\" (network): seen on 5 of 7 days, 2023-05-11 to 2023-05-17, 120 lines.\n"
       "Now: depot.cn-hangzhou.example.com:443 (data, public) times out.\n"
       "Remedy: Nothing answers in time now: check the firewall configuration and the upstream bandwidth. Details: d\n"
       "\n"
       "[recovered] \"i/o timeout\" (network): seen on 1 of 7 days, on 2023-05-12, 1 line.\n"
       "Now: 203.0.113.9:443 connects; last seen 2023-05-12.\n"
       "Remedy: Time-out. Details: d\n"
       "\n"
       "[not probed] \"The difference between the request time and the current time is too large.\" (source): seen on 2 of 7 days, 2023-05-13 to 2023-05-14, 3 lines.\n"
       "Now: the system clock is not synchronised.\n"
       "Remedy: Set the clock. Details: c\n"
       "\n"
       "Region cn-hangzhou now:\n"
       "Control API, port 443: not offered in this region\n"
       "Data (object storage), port 80: neither public nor private connects\n"
       "Data (object storage), port 443: public only\n",
       ""},
      {{"region missing", [] { return RunReport{"network", 255, {}, {}, RegionError{RegionError::Kind::kMissing, ""}, {}, {}}; }},
       Form::kText, "Please select region: -r cn-hangzhou or -r cn-shanghai\n", ""},
      {{"region unsupported",
        [] { return RunReport{"network", 255, {}, {}, RegionError{RegionError::Kind::kUnsupported, "mars-1"}, {}, {}}; }},
       Form::kEnglish, "Not supported region: mars-1\n", ""},
  };
  for (const auto& c : cases) {
    CapturedSink sink = Render(c.fixture.run(), c.form);
    EXPECT_EQ(sink.out, c.out) << c.fixture.name << " " << static_cast<int>(c.form);
    EXPECT_TRUE(std::regex_match(sink.err, std::regex(c.err))) << c.fixture.name << ": " << sink.err;
  }
}

// A found run whose every text from the logs and their names ends in value:
// the log directory, the day, the address, and the file whose read failed.
RunReport RunNaming(const std::string& value) {
  RunReport run = FoundRun();
  check::CheckResult& check = *run.check;
  check.log_path = "logs" + value;
  check::DailyDiagnosis& day = check.report.dailyDiagInfo[0];
  day.date = "2023-05-17" + value;
  day.fileDiagList[0].file = *check.log_path + "/" + day.date + "/a.log";
  const std::string address = "https://x" + value + ".com";
  day.fileDiagList[0].diagInfo[0].address = address;
  day.tallies["i/o timeout"].addresses = {{address}, false};
  check.report.read_errors[0].path = *check.log_path + "/b.log";
  return run;
}

// err without the date and time that start each of its lines.
std::string Unstamped(const std::string& err) {
  static const std::regex kStamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::string lines;
  for (size_t at = 0; at < err.size();) {
    size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    std::string line = err.substr(at, end - at);
    EXPECT_TRUE(line.size() >= 20 && std::regex_match(line.substr(0, 20), kStamp)) << line;
    lines += line.substr(std::min<size_t>(20, line.size()));
    at = end;
  }
  return lines;
}

// text without its lines that start with two spaces.
std::string WithoutDetailLines(const std::string& text) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    if (text.compare(at, 2, "  ") != 0) kept.append(text, at, end - at);
    at = end;
  }
  return kept;
}

// Whether text holds nothing a terminal acts on or shows otherwise: no C0
// control but the line feed, no DEL, no C1 control, no byte that is not UTF-8.
bool Inert(std::string_view text) {
  for (size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return false;
    if (byte < 0x80) continue;
    size_t more = byte >= 0xC2 && byte <= 0xDF   ? 1
                  : byte >= 0xE0 && byte <= 0xEF ? 2
                  : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                 : 0;
    if (more == 0 || at + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
    }
    if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) return false;  // U+0080..U+009F
    at += more;
  }
  return true;
}

// Log text and file names reach the report whole, and never the terminal's
// controls: a field holding a byte that would not show as itself is printed
// quoted, whole, as -v quotes; a printable one, quotes and Chinese included,
// byte for byte. The document keeps every field as it is.
TEST(ReportWriter, HostileNamesAndAddressesNeverDriveTheTerminal) {
  const struct {
    const char* name;
    std::string value;    // ends the log directory, the day and the paths, and stands in the address
    std::string escaped;  // how the quoted field spells it; empty: the field shows as it is
  } cases[] = {
      {"a window title set, the screen cleared, the colour changed", "\x1b]0;PWNED\x07\x1b[2J\x1b[31m",
       R"(\x1b]0;PWNED\a\x1b[2J\x1b[31m)"},
      {"a carriage return that writes over the line", "\rforged", R"(\rforged)"},
      {"a line feed that forges a detail line", "x\n  forged", R"(x\n  forged)"},
      {"a C1 control sequence introducer", "\xc2\x9b" "2J", R"(\u009b2J)"},
      {"DEL", "\x7f", R"(\x7f)"},
      {"a byte that is not UTF-8", "\xff", R"(\xff)"},
      {"a quote beside an escape, escaped once quoted", "\"\x1b", R"(\"\x1b)"},
      {"Chinese", "日志", ""},
      {"quotes and a backslash", "\"a\\b\"", ""},
      {"spaces", " a  b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A field that starts with head and ends with tail around the case's value, as the report prints it.
    auto shown = [&c](const std::string& head, const std::string& tail = "") {
      return c.escaped.empty() ? head + c.value + tail : "\"" + head + c.escaped + tail + "\"";
    };
    const RunReport run = RunNaming(c.value);
    const std::string read_error = "read " + shown("logs", "/b.log") + ": input/output error\n";

    CapturedSink text = Render(run, Form::kText);
    EXPECT_EQ(text.out, "客户端日志路径为" + shown("logs") + "\n\n在" + shown("2023-05-17") +
                            "，检测到如下问题：\n本机到" + shown("https://x", ".com") +
                            "的请求异常i/o timeout，超时，详情请参考d。\nlocked，解锁，详情请参考e。\n");
    EXPECT_EQ(Unstamped(text.err), read_error);

    CapturedSink english = Render(run, Form::kEnglish);
    EXPECT_EQ(english.out, "Client log directory: " + shown("logs") + "\n\nProblems found on " + shown("2023-05-17") +
                               ":\nThe client logged \"i/o timeout\" for requests from this host to " +
                               shown("https://x", ".com") +
                               ". Time-out. Details: d\nThe client logged \"locked\" as an error. Unlock. Details: e\n");
    EXPECT_EQ(Unstamped(english.err), read_error);

    CapturedSink verbose = Render(run, Form::kVerbose);
    EXPECT_EQ(WithoutDetailLines(verbose.out), text.out);
    EXPECT_EQ(Unstamped(verbose.err), read_error);
    EXPECT_TRUE(Inert(verbose.both)) << verbose.both;

    CapturedSink nothing = Render(CheckEndedIn(check::CheckOutcome::kNothingFound, "logs" + c.value), Form::kText);
    EXPECT_EQ(nothing.out, "客户端日志路径为" + shown("logs") + "\n" + shown("logs") +
                               "检测完成，未发现异常。若需要进一步检测，建议指定路径或进行网络检测。参考:" +
                               DocLink("/document_detail/463115.html") + "\n");

    CapturedSink failed;
    MakeTextWriter(failed, false, Language::kZh)->Failed(OpError("open", "logs" + c.value + "/2023-05-17", EACCES));
    EXPECT_EQ(Unstamped(failed.err), "open " + shown("logs", "/2023-05-17") + ": permission denied\n");

    for (const std::string& written : {text.both, english.both, nothing.both, failed.both}) {
      EXPECT_TRUE(Inert(written)) << written;
    }

    // The document escapes on its own: its line holds the address it names, unquoted.
    nlohmann::json doc = nlohmann::json::parse(Render(run, Form::kJson).out);
    const nlohmann::json& finding = doc.at("check").at("days").at(0).at("findings").at(0);
    std::string address = finding.at("address");
    EXPECT_EQ(finding.at("text"), "本机到" + address + "的请求异常i/o timeout，超时，详情请参考d。");
    if (c.value != "\xff") {
      EXPECT_EQ(address, "https://x" + c.value + ".com");
    }
  }
}

// The document says what the text says, each text field in one form: a
// message is a line's words, without its line feed, whatever the outcome.
TEST(ReportWriter, JsonTextFieldsAreLinesWithoutTheirFeed) {
  const struct {
    Fixture fixture;
    const char* pointer;
    std::string text;
  } cases[] = {
      {{"path missing", [] { return CheckEndedIn(check::CheckOutcome::kPathMissing, "/nope"); }}, "/check/message",
       "Cannot find agent installation path"},
      {{"not a directory", [] { return CheckEndedIn(check::CheckOutcome::kNotADirectory, "/f"); }}, "/check/message",
       "Error: log path is not dir"},
      {{"type of no meaning", [] { return CheckEndedIn(check::CheckOutcome::kUnsupportedSourceType, {}, "x"); }},
       "/check/message", "Not supported sourceType x"},
      {{"found", FoundRun}, "/check/days/0/findings/0/text",
       "本机到https://x.example.com的请求异常i/o timeout，超时，详情请参考d。"},
      {{"found", FoundRun}, "/check/days/0/findings/0/address", "https://x.example.com"},
      {{"network", NetworkRun}, "/network/groups/0/verdicts/0/text", testing::kPubOnly.substr(0, testing::kPubOnly.size() - 1)},
      {{"network", NetworkRun}, "/network/groups/0/verdicts/0/verdict", "public_only"},
      {{"diagnose", DiagnoseRun}, "/diagnose/problems/0/text",
       "[持续中] i/o timeout（网络问题）：7天日志中有5天出现，2023-05-11至2023-05-17，共120行。"},
      {{"diagnose", DiagnoseRun}, "/diagnose/problems/0/remedy", "当前连接超时，建议检查防火墙配置及上行带宽"},
      {{"diagnose", DiagnoseRun}, "/diagnose/problems/0/endpoints/0/outcome", "timeout"},
      {{"diagnose", DiagnoseRun}, "/diagnose/problems/1/verdict", "recovered"},
      {{"diagnose", DiagnoseRun}, "/diagnose/problems/2/clock", "not_synchronised"},
      {{"diagnose", DiagnoseRun}, "/diagnose/groups/0/verdicts/0/verdict", "not_offered"},
      {{"diagnose", DiagnoseRun}, "/diagnose/groups/0/verdicts/0/text", "管控网络 443端口：该地域未提供"},
      {{"diagnose", DiagnoseRun}, "/diagnose/region/chosen_by", "logs"},
      {{"diagnose", DiagnoseRun}, "/diagnose/headline",
       "诊断结果：日志中发现3个已知问题，其中1个当前仍然失败；地域cn-hangzhou（依据日志中的depot.cn-hangzhou.example.com）。"},
      {{"network", NetworkRun}, "/network/groups/1/verdicts/0/verdict", "reachable"},
      {{"region missing", [] { return RunReport{"network", 255, {}, {}, RegionError{RegionError::Kind::kMissing, ""}, {}, {}}; }},
       "/network/text", "Please select region: -r cn-hangzhou or -r cn-shanghai"},
  };
  for (const auto& c : cases) {
    CapturedSink sink = Render(c.fixture.run(), Form::kJson);
    ASSERT_FALSE(sink.out.empty()) << c.fixture.name;
    EXPECT_EQ(sink.out.back(), '\n');
    nlohmann::json doc = nlohmann::json::parse(sink.out);
    EXPECT_EQ(doc.at(nlohmann::json::json_pointer(c.pointer)).get<std::string>(), c.text) << c.fixture.name;
  }
}

// The notes the check decides its run calls for, as the action sets them.
RunReport Noted(RunReport run) {
  run.check->notes = check::CheckNotes(*run.check);
  return run;
}

// How the client's directory was found shows after the report, the same in
// every form: a process another user may have started, or no ps to ask. What
// ps printed is quoted where it would not show as itself.
TEST(ReportWriter, NotesHowTheClientWasFound) {
  auto from = [](check::ClientProcess client) {
    return [client] {
      RunReport run = CheckEndedIn(check::CheckOutcome::kPathMissing, client.agent_path, "file");
      run.check->client = client;
      return Noted(run);
    };
  };
  auto no_ps = [] {
    RunReport run = CheckEndedIn(check::CheckOutcome::kClientNotRunning, {}, "file");
    run.check->no_ps = true;
    return Noted(run);
  };
  auto cut = [](check::ProcessListCut how, std::optional<check::ClientProcess> client) {
    return [how, client] {
      RunReport run = client ? CheckEndedIn(check::CheckOutcome::kPathMissing, client->agent_path, "file")
                             : CheckEndedIn(check::CheckOutcome::kProcessListIncomplete, {}, "file");
      run.check->client = client;
      run.check->process_list_cut = how;
      return Noted(run);
    };
  };
  using check::ProcUnknown;
  const check::ClientProcess root_client = {"/opt/v/logs", true, ProcUnknown::kNone, "812", "root",
                                            "/opt/v/client/vevirorad", "", {}};
  const std::string unknown = "qv: the client's log directory comes from a process of user nobody "
                              "(/tmp/evil/client/vevirorad) that /proc cannot tell about: ";
  const std::string no_other = "; no other process of root or of this user runs the client\n";
  auto untrusted = [](ProcUnknown why) {
    return check::ClientProcess{"/tmp/evil/logs", false, why, "4242", "nobody", "/tmp/evil/client/vevirorad", "", {}};
  };
  const struct {
    Fixture fixture;
    std::string err;
  } cases[] = {
      {{"root's client", from(root_client)}, ""},
      {{"another user's process", from(untrusted(ProcUnknown::kNone))},
       "qv: the client's log directory comes from a process of user nobody (/tmp/evil/client/vevirorad); no process "
       "of root or of this user runs the client\n"},
      {{"names that would drive the terminal",
        from({"/t/logs", false, ProcUnknown::kNone, "9", "a\nb", "/t/\x1b]0;x\a/client/vevirorad", "", {}})},
       "qv: the client's log directory comes from a process of user \"a\\nb\" (\"/t/\\x1b]0;x\\a/client/vevirorad\"); "
       "no process of root or of this user runs the client\n"},
      {{"a line without the columns", from({"/b/logs", false, ProcUnknown::kNoPid, "", "", "", "", {}})},
       "qv: the client's log directory comes from a process of user \"\" (\"\") that /proc cannot tell about: ps "
       "gave it no process id; no other process of root or of this user runs the client\n"},
      {{"a process gone", from(untrusted(ProcUnknown::kGone))},
       unknown + "process 4242 has ended, or this /proc does not show it" + no_other},
      {{"a process /proc hides", from(untrusted(ProcUnknown::kDenied))},
       unknown + "/proc/4242 cannot be read (hidepid, or another namespace)" + no_other},
      {{"a process without a program", from(untrusted(ProcUnknown::kNoProgram))},
       unknown + "process 4242 runs no program (a kernel thread, or ending)" + no_other},
      {{"an id another process has now", from(untrusted(ProcUnknown::kChanged))},
       unknown + "process 4242 no longer runs the command ps listed" + no_other},
      {{"a relative path and no working directory", from(untrusted(ProcUnknown::kNoWorkingDirectory))},
       unknown + "the working directory of process 4242, which its relative path reads against, cannot be read" +
           no_other},
      {{"two installations", from({"/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad",
                                   "/w\nw/logs", {}})},
       "qv: two clients run, with log directories /opt/v/logs and \"/w\\nw/logs\"; only the first is read (name the "
       "other with -l)\n"},
      {{"no ps", no_ps}, "qv: no ps found on PATH or in /usr/bin, /bin: cannot tell whether the client runs\n"},
      {{"a ps that stalled before the client", cut(check::ProcessListCut::kTimeLimit, std::nullopt)},
       "qv: the process list could not be read whole: ps did not finish within 5 s; whether the client runs is not "
       "known\n"},
      {{"a ps that flooded after the client", cut(check::ProcessListCut::kSizeLimit, root_client)},
       "qv: the process list could not be read whole: ps printed more than 16 MiB; the client's log directory comes "
       "from the part read\n"},
  };
  for (const auto& c : cases) {
    for (Form form : {Form::kText, Form::kVerbose, Form::kEnglish, Form::kJson}) {
      CapturedSink sink = Render(c.fixture.run(), form);
      EXPECT_EQ(sink.err, c.err) << c.fixture.name << " " << static_cast<int>(form);
      EXPECT_TRUE(sink.both.ends_with(c.err)) << c.fixture.name;
    }
  }
}

// The messages beside the report come before it or after it as they arise:
// the notes follow the whole report.
TEST(ReportWriter, MessagesInterleaveAsWritten) {
  CapturedSink sink;
  std::unique_ptr<ReportWriter> writer = MakeTextWriter(sink, false, Language::kZh);
  writer->ArgumentsIgnored("network");
  RunReport run = CheckEndedIn(check::CheckOutcome::kNothingFound, "logs");
  run.check->report.no_day_directories = true;
  run = Noted(run);
  writer->CheckLocated(*run.check);
  writer->Finish(run);
  EXPECT_TRUE(sink.both.starts_with("qv: \"network\" is not an option; it and what follows are ignored (the action is "
                                    "chosen with -a network)\n客户端日志路径为logs\nlogs检测完成"))
      << sink.both;
  EXPECT_TRUE(sink.both.ends_with("qv: logs holds no day directories: is it one day's directory, or a database "
                                  "layout (-t db)?\n"))
      << sink.both;
}

// The document lists the notes standard error holds, in their order, each
// line's words without its feed, wherever in the run each arose; the writer
// keeps their kinds for the metrics.
TEST(ReportWriter, JsonWarningsAreTheNotesOfStandardError) {
  CapturedSink sink;
  std::unique_ptr<ReportWriter> writer = MakeJsonWriter(sink, Language::kEn);
  writer->ArgumentsIgnored("check");
  RunReport run = CheckEndedIn(check::CheckOutcome::kNothingFound, "logs");
  run.check->report.no_day_directories = true;
  run.check->no_ps = true;
  run = Noted(run);
  writer->CheckLocated(*run.check);
  writer->LinkedDay("logs/today");
  writer->Finish(run);
  std::vector<std::string> lines;
  for (size_t at = 0; at < sink.err.size(); at = sink.err.find('\n', at) + 1) {
    lines.push_back(sink.err.substr(at, sink.err.find('\n', at) - at));
  }
  EXPECT_EQ(nlohmann::json::parse(sink.out).at("warnings"), nlohmann::json(lines));
  std::vector<NoteKind> kinds;
  for (const Note& note : writer->notes()) kinds.push_back(note.kind);
  EXPECT_EQ(kinds, (std::vector<NoteKind>{NoteKind::kIgnoredArguments, NoteKind::kLinkedDay, NoteKind::kNoPs,
                                          NoteKind::kNoDayDirectories}));
  EXPECT_EQ(lines.size(), 4u) << sink.err;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A problem naming 250 addresses: its "Now:" line shows a few and counts the
// rest; -v adds a line for every one, evidence included.
TEST(ReportWriter, ManyEndpointsMakeOneShortLine) {
  diagnose::Problem problem;
  problem.evidence.recipe = &kTimeoutRecipe;
  problem.evidence.last_day = "2023-05-17";
  problem.evidence.days_seen = 1;
  problem.verdict = diagnose::Verdict::kOngoing;
  for (int k = 0; k < 250; ++k) {
    diagnose::ProbedEndpoint endpoint;
    endpoint.named = {"10.0." + std::to_string(k / 200) + "." + std::to_string(k % 200 + 1), 443, ""};
    endpoint.port = 443;
    endpoint.probed = k < 31;
    endpoint.reason = network::FailureReason::kTimeout;
    endpoint.fails_now = endpoint.probed;
    problem.endpoints.push_back(endpoint);
  }
  diagnose::ProbedEndpoint resolver;
  resolver.named = {"127.0.0.9", 53, "", check::EndpointRole::kResolver};
  resolver.port = 53;
  problem.endpoints.push_back(resolver);
  for (Language language : {Language::kZh, Language::kEn}) {
    SCOPED_TRACE(language == Language::kEn ? "en" : "zh");
    std::string text = ProblemText(problem, false, language);
    size_t start = text.find(language == Language::kEn ? "Now: " : "当前：");
    std::string line = text.substr(start, text.find('\n', start) - start);
    EXPECT_LE(line.size(), 300u) << line;
    EXPECT_NE(line.find(language == Language::kEn ? ", and 247 more." : "，另有247个端点。"), std::string::npos) << line;
    EXPECT_EQ(line.find("127.0.0.9"), std::string::npos) << line;
    std::string all = ProblemText(problem, true, language);
    EXPECT_NE(all.find("\n  10.0.0.31:443 "), std::string::npos) << "tested, past the line's few";
    EXPECT_NE(all.find("\n  10.0.1.50:443 "), std::string::npos) << "past the limit";
    EXPECT_NE(all.find("\n  127.0.0.9:53 "), std::string::npos) << "evidence";
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Kinds of error lines no recipe names, as the walk hands them over: the
// largest first, the sixth's template and example holding a byte that would
// not show as itself.
kinds::Unknown UnknownKinds(size_t count, const std::string& first_day = "2023-05-16",
                            const std::string& last_day = "2023-05-17") {
  kinds::Unknown unknown;
  for (size_t k = 0; k < count; ++k) {
    kinds::Kind kind;
    kind.pattern = k == 5 ? "bad \x1b[31m <*>" : "x509: certificate signed by unknown authority " + std::to_string(k);
    kind.lines = static_cast<int64_t>(5000 / (k + 1));
    kind.days_seen = k == 0 ? 2 : 1;
    kind.first_day = k == 0 ? first_day : last_day;
    kind.last_day = k < 3 ? last_day : "2023-05-16";
    kind.first = {kind.last_day + "/a.log", static_cast<int64_t>(k + 1)};
    kind.example = k == 5 ? "E bad \x1b[31m 7" : "E x509: certificate signed by unknown authority " + std::to_string(k);
    kind.places = {kind.first, {kind.last_day + "/b.log", 9}};
    unknown.lines += kind.lines;
    unknown.groups.push_back(kind);
  }
  unknown.kinds = static_cast<int64_t>(count);
  return unknown;
}

RunReport NothingKnown(kinds::Unknown unknown) {
  RunReport run = CheckEndedIn(check::CheckOutcome::kNothingFound, "logs");
  run.check->report.unknown = std::move(unknown);
  return Noted(run);
}

// Where check found nothing it knows, its report and status stay; a note
// after it points to diagnose, in the report's language. -json carries the
// kinds in its document and not the note; beside known problems none is needed.
TEST(ReportWriter, CheckPointsToErrorLinesItDoesNotKnow) {
  kinds::Unknown seven = UnknownKinds(7);
  seven.lines = 5214;
  kinds::Unknown one = UnknownKinds(1);
  one.lines = 1;
  RunReport beside_known = FoundRun();
  beside_known.check->report.unknown = seven;
  beside_known = Noted(beside_known);
  const std::string nothing_zh = Render(CheckEndedIn(check::CheckOutcome::kNothingFound, "logs"), Form::kText).out;
  const std::string nothing_en = Render(CheckEndedIn(check::CheckOutcome::kNothingFound, "logs"), Form::kEnglish).out;
  const struct {
    const char* name;
    RunReport run;
    Form form;
    std::string out;
    std::string err;
  } cases[] = {
      {"zh", NothingKnown(seven), Form::kText, nothing_zh,
       "qv: 未发现已知问题，但有7类共5,214行qv不认识的错误日志；qv -a diagnose可列出它们\n"},
      {"en", NothingKnown(seven), Form::kEnglish, nothing_en,
       "qv: no known problem, but 5,214 error lines of 7 kinds that qv does not know; qv -a diagnose lists them\n"},
      {"one line", NothingKnown(one), Form::kEnglish, nothing_en,
       "qv: no known problem, but 1 error line of 1 kind that qv does not know; qv -a diagnose lists it\n"},
      {"beside known problems", beside_known, Form::kText, kFoundZh,
       R"(.* read logs/2023-05-17/b\.log: input/output error\n)"},
      {"no unknown lines", NothingKnown({}), Form::kText, nothing_zh, ""},
  };
  for (const auto& c : cases) {
    CapturedSink sink = Render(c.run, c.form);
    EXPECT_EQ(sink.out, c.out) << c.name;
    EXPECT_TRUE(c.err.starts_with("qv: ") ? sink.err == c.err : std::regex_match(sink.err, std::regex(c.err)))
        << c.name << ": " << sink.err;
  }
  CapturedSink json = Render(NothingKnown(seven), Form::kJson);
  EXPECT_EQ(json.err, "");
  nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc.at("warnings"), nlohmann::json::array());
  EXPECT_EQ(doc.at("check").at("unknown").at("lines"), 5214);
}

// The document holds the kinds whole, each field the logs' own bytes: the
// largest first and at most 100, where each stands under the log directory;
// every place of a kind only with -v; zeros and no groups without such lines.
TEST(ReportWriter, JsonHoldsTheUnknownKinds) {
  RunReport many = NothingKnown(UnknownKinds(130));
  many.check->report.unknown.dropped = 17;
  CapturedSink sink;
  MakeJsonWriter(sink, Language::kEn)->Finish(many);
  nlohmann::json unknown = nlohmann::json::parse(sink.out).at("check").at("unknown");
  EXPECT_EQ(unknown.at("kinds"), 130);
  EXPECT_EQ(unknown.at("dropped"), 17);
  ASSERT_EQ(unknown.at("groups").size(), 100u);
  EXPECT_EQ(unknown.at("groups")[0], nlohmann::json::parse(R"({"template":"x509: certificate signed by unknown authority 0",
    "lines":5000,"days_seen":2,"first_day":"2023-05-16","last_day":"2023-05-17","first":{"file":"2023-05-17/a.log","line":1},
    "example":"E x509: certificate signed by unknown authority 0"})"));
  EXPECT_EQ(unknown.at("groups")[5].at("template"), "bad \x1b[31m <*>");
  CapturedSink verbose;
  MakeJsonWriter(verbose, Language::kEn, true)->Finish(many);
  EXPECT_EQ(nlohmann::json::parse(verbose.out).at("check").at("unknown").at("groups")[1].at("positions"),
            nlohmann::json::parse(R"([{"file":"2023-05-17/a.log","line":2},{"file":"2023-05-17/b.log","line":9}])"));
  CapturedSink none;
  MakeJsonWriter(none, Language::kEn)->Finish(FoundRun());
  EXPECT_EQ(nlohmann::json::parse(none.out).at("check").at("unknown"),
            nlohmann::json::parse(R"({"lines":0,"kinds":0,"dropped":0,"groups":[]})"));
}

// A diagnose run whose logs hold error lines qv does not know beside
// problems, or in place of any.
RunReport DiagnosedWith(kinds::Unknown unknown, bool problems) {
  RunReport run = DiagnoseRun();
  diagnose::DiagnoseResult& result = *run.diagnose;
  result.check.report.unknown = std::move(unknown);
  result.check.dated.newest = "2023-05-17";
  result.unknown_on_newest_day = diagnose::UnknownOnNewestDay(result.check);
  if (!problems) result.problems.clear();
  return run;
}

std::string HeadlineOf(const std::string& out) {
  size_t start = out.find('\n') + 1;
  return out.substr(start, out.find('\n', start) - start);
}

// The headline counts the kinds, and leads with them where no known problem
// stands beside them on the newest day; it reads as before without them.
TEST(ReportWriter, DiagnoseHeadlineCountsTheUnknownKinds) {
  const std::string region_zh = "地域cn-hangzhou（依据日志中的depot.cn-hangzhou.example.com）。";
  const std::string region_en = "region cn-hangzhou (named in the logs by depot.cn-hangzhou.example.com).";
  RunReport single = DiagnosedWith(UnknownKinds(2, "", ""), false);
  single.diagnose->check.single_file = true;
  single.diagnose->unknown_on_newest_day = diagnose::UnknownOnNewestDay(single.diagnose->check);
  const struct {
    const char* name;
    RunReport run;
    Form form;
    std::string headline;
  } cases[] = {
      {"problems and kinds", DiagnosedWith(UnknownKinds(7), true), Form::kText,
       "诊断结果：日志中发现3个已知问题，其中1个当前仍然失败，另有7类qv不认识的错误日志（其中3类出现在最新一天）；" + region_zh},
      {"problems and kinds, en", DiagnosedWith(UnknownKinds(7), true), Form::kEnglish,
       "Diagnosis: 3 known problems in the logs, 1 of them failing now, and 7 kinds of error lines qv does not know (3 "
       "on the newest log day); " + region_en},
      {"kinds alone, on the newest day", DiagnosedWith(UnknownKinds(1), false), Form::kText,
       "诊断结果：日志中有1类qv不认识的错误日志（其中1类出现在最新一天），未发现已知问题；" + region_zh},
      {"kinds alone, on the newest day, en", DiagnosedWith(UnknownKinds(1), false), Form::kEnglish,
       "Diagnosis: 1 kind of error lines qv does not know (1 on the newest log day) in the logs, and no known "
       "problem; " + region_en},
      {"kinds alone, older days only", DiagnosedWith(UnknownKinds(1, "2023-05-15", "2023-05-15"), false),
       Form::kEnglish,
       "Diagnosis: no known problem in the logs, and 1 kind of error lines qv does not know (none on the newest log "
       "day); " + region_en},
      {"kinds alone, older days only, zh", DiagnosedWith(UnknownKinds(1, "2023-05-15", "2023-05-15"), false),
       Form::kText, "诊断结果：日志中未发现已知问题，另有1类qv不认识的错误日志（均未出现在最新一天）；" + region_zh},
      {"the single file", std::move(single), Form::kEnglish,
       "Diagnosis: 2 kinds of error lines qv does not know in the logs, and no known problem; " + region_en},
      {"none", DiagnosedWith({}, false), Form::kEnglish, "Diagnosis: no known problem in the logs; " + region_en},
  };
  for (const auto& c : cases) {
    CapturedSink sink = Render(c.run, c.form);
    EXPECT_EQ(HeadlineOf(sink.out), c.headline) << c.name;
    EXPECT_EQ(sink.err, "") << c.name << ": diagnose lists them, no note points to it";
  }
}

// After the known problems and before the region's paths: the five largest
// kinds and how many more; -v adds their examples and, as detail lines, the
// next fifteen. Templates and examples show as they are, or quoted whole
// where a byte would drive the terminal.
TEST(ReportWriter, DiagnoseListsTheErrorsItDoesNotKnow) {
  RunReport run = DiagnosedWith(UnknownKinds(23), false);
  run.diagnose->network.reset();
  run.diagnose->check.report.unknown.dropped = 12;
  run.diagnose->check.report.unknown.lines += 12;
  const std::string zh = Render(run, Form::kText).out;
  EXPECT_EQ(zh.substr(zh.find("\nqv不认识的错误")),
            "\nqv不认识的错误：23类，共18,677行，按行数从多到少：\n"
            "其中12行所属的类超出10,000类的上限，未单独列出。\n"
            "5,000行，2天，最后一天2023-05-17，首次出现于2023-05-17/a.log:1：x509: certificate signed by unknown authority 0\n"
            "2,500行，1天，最后一天2023-05-17，首次出现于2023-05-17/a.log:2：x509: certificate signed by unknown authority 1\n"
            "1,666行，1天，最后一天2023-05-17，首次出现于2023-05-17/a.log:3：x509: certificate signed by unknown authority 2\n"
            "1,250行，1天，最后一天2023-05-16，首次出现于2023-05-16/a.log:4：x509: certificate signed by unknown authority 3\n"
            "1,000行，1天，最后一天2023-05-16，首次出现于2023-05-16/a.log:5：x509: certificate signed by unknown authority 4\n"
            "另有18类。\n");
  const std::string en = Render(run, Form::kEnglish).out;
  EXPECT_NE(en.find("\nErrors qv does not know: 18,677 lines in 23 kinds, the largest first:\n"
                    "Of these, 12 lines fell in rarer kinds past the limit of 10,000 kinds, and are not listed.\n"
                    "5,000 lines on 2 days, last on 2023-05-17, first at 2023-05-17/a.log:1: x509: certificate signed "
                    "by unknown authority 0\n"),
            std::string::npos)
      << en;
  EXPECT_TRUE(en.ends_with("And 18 more kinds.\n")) << en;
  const std::string verbose = Render(run, Form::kVerbose).out;
  EXPECT_EQ(WithoutDetailLines(verbose), zh);
  EXPECT_NE(verbose.find("：x509: certificate signed by unknown authority 0\n  示例：E x509: certificate signed by "
                         "unknown authority 0\n"),
            std::string::npos)
      << verbose;
  EXPECT_NE(verbose.find("另有18类。\n  833行，1天，最后一天2023-05-16，首次出现于2023-05-16/a.log:6：\"bad \\x1b[31m <*>\"\n"
                         "    示例：\"E bad \\x1b[31m 7\"\n"),
            std::string::npos)
      << verbose;
  EXPECT_NE(verbose.find("authority 19\n"), std::string::npos);
  EXPECT_EQ(verbose.find("authority 20\n"), std::string::npos) << "twenty kinds at most";
  EXPECT_TRUE(Inert(verbose));
  // The database layout has no days.
  RunReport single = DiagnosedWith(UnknownKinds(1, "", ""), false);
  single.diagnose->check.single_file = true;
  single.diagnose->check.report.unknown.groups[0].first = {"agent.log", 40};
  EXPECT_TRUE(Render(single, Form::kEnglish).out.ends_with(
      "\nErrors qv does not know: 5,000 lines in 1 kind, the largest first:\n"
      "5,000 lines, first at agent.log:40: x509: certificate signed by unknown authority 0\n"
      "\nRegion cn-hangzhou now:\n"
      "Control API, port 443: not offered in this region\n"
      "Data (object storage), port 80: neither public nor private connects\n"
      "Data (object storage), port 443: public only\n"));
}

}  // namespace
}  // namespace qv
