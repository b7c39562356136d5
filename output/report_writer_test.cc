// Every writer over one table of runs, in-process: the text report, its -v
// details, the English one and the JSON document render the same decided
// facts, and the messages beside them go to standard error in order.
#include "output/report_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <regex>

#include "net/lookup.h"
#include "testing/captured_sink.h"
#include "testing/verdict_texts.h"

namespace qv {
namespace {

using testing::CapturedSink;

enum class Form { kText, kVerbose, kEnglish, kJson };

// A run as the actions hand it over, replayed into a writer event by event.
struct Fixture {
  std::string name;
  std::function<RunReport()> run;
};

const check::Recipe kTimeoutRecipe = {"i/o timeout", "", "超时", "d", check::RecipeType::kNetwork, "Time-out."};
const check::Recipe kLockRecipe = {"locked", "file", "解锁", "e", check::RecipeType::kSource, "Unlock."};

RunReport FoundRun() {
  check::CheckResult result;
  result.source_type = ParseSourceType("vm");
  result.log_path = "logs";
  result.outcome = check::CheckOutcome::kProblemsFound;
  check::DailyDiagnosis day;
  day.date = "2023-05-17";
  check::FileDiagnosis file;
  file.file = "logs/2023-05-17/a.log";
  file.diagInfo.push_back({&kTimeoutRecipe, "https://x.example.com", 2, 3, {}});
  file.diagInfo.push_back({&kLockRecipe, "", 1, 9, {}});
  day.fileDiagList.push_back(file);
  day.tallies["i/o timeout"] = {5, 2, {{"https://x.example.com", "https://y.example.com"}, false}};
  day.tallies["locked"] = {1, 1, {}};
  result.report.dailyDiagInfo.push_back(day);
  result.report.read_errors.push_back({"logs/2023-05-17/b.log", "input/output error"});
  return {"check", 0, result, {}, {}, {}};
}

RunReport CheckEndedIn(check::CheckOutcome outcome, std::optional<std::string> log_path, std::string type = "vm") {
  check::CheckResult result;
  result.source_type = ParseSourceType(type);
  result.log_path = std::move(log_path);
  result.outcome = outcome;
  return {"check", 0, result, {}, {}, {}};
}

network::GroupResult Group(network::EndpointGroup kind, network::Endpoints names,
                           std::vector<std::pair<int, bool>> tests) {
  network::GroupResult group{kind, std::move(names), {}, {}};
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
  return {"network", 0, {}, result, {}, {}};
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
      {{"region missing", [] { return RunReport{"network", 255, {}, {}, RegionError{RegionError::Kind::kMissing, ""}, {}}; }},
       Form::kText, "Please select region: -r cn-hangzhou or -r cn-shanghai\n", ""},
      {{"region unsupported",
        [] { return RunReport{"network", 255, {}, {}, RegionError{RegionError::Kind::kUnsupported, "mars-1"}, {}}; }},
       Form::kEnglish, "Not supported region: mars-1\n", ""},
  };
  for (const auto& c : cases) {
    CapturedSink sink = Render(c.fixture.run(), c.form);
    EXPECT_EQ(sink.out, c.out) << c.fixture.name << " " << static_cast<int>(c.form);
    EXPECT_TRUE(std::regex_match(sink.err, std::regex(c.err))) << c.fixture.name << ": " << sink.err;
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
      {{"network", NetworkRun}, "/network/groups/1/verdicts/0/verdict", "reachable"},
      {{"region missing", [] { return RunReport{"network", 255, {}, {}, RegionError{RegionError::Kind::kMissing, ""}, {}}; }},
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

// The messages beside the report come before it or after it as they arise:
// the notes follow the whole report.
TEST(ReportWriter, MessagesInterleaveAsWritten) {
  CapturedSink sink;
  std::unique_ptr<ReportWriter> writer = MakeTextWriter(sink, false, Language::kZh);
  writer->ArgumentsIgnored("network");
  RunReport run = CheckEndedIn(check::CheckOutcome::kNothingFound, "logs");
  run.check->report.no_day_directories = true;
  writer->CheckLocated(*run.check);
  writer->Finish(run);
  EXPECT_TRUE(sink.both.starts_with("qv: \"network\" is not an option; it and what follows are ignored (the action is "
                                    "chosen with -a network)\n客户端日志路径为logs\nlogs检测完成"))
      << sink.both;
  EXPECT_TRUE(sink.both.ends_with("qv: logs holds no day directories: is it one day's directory, or a database "
                                  "layout (-t db)?\n"))
      << sink.both;
}

}  // namespace
}  // namespace qv
