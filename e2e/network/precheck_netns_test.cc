// The network report end to end, byte for byte, inside a private network
// namespace: the compiled-in names resolve through the test's hosts file to
// loopback addresses where the test's own listeners decide every verdict.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "testing/english.h"
#include "testing/json_report.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"
#include "testing/terminal_pane.h"
#include "testing/time_scale.h"
#include "testing/verdict_texts.h"

namespace qv::network {
namespace {

using testing::Listen;
using testing::RunQv;
using testing::WithoutDetails;

using testing::kBoth;
using testing::kBoth443;
using testing::kBoth80;
using testing::kNeither;
using testing::kPubOnly;
using testing::kVpcOnly;
using testing::kTandemNo;
using testing::kTandemOk;

// cn-hangzhou's names, each on a loopback address of its own.
const std::string kApiPub = "vlt.cn-hangzhou.example.com";
const std::string kApiVpc = "vlt-vpc.cn-hangzhou.example.com";
const std::string kMqttPub = "mqtt.vlt.cn-hangzhou.example.com";
const std::string kMqttVpc = "mqtt-vpc.vlt.cn-hangzhou.example.com";
const std::string kDepotPub = "depot.cn-hangzhou.example.com";
const std::string kDepotVpc = "depot-internal.cn-hangzhou.example.com";
const std::string kTandem = "198.51.100.14";
const std::string kHosts = "127.0.0.11 " + kApiPub + "\n127.0.0.12 " + kApiVpc + "\n" +
                           "127.0.0.21 " + kMqttPub + "\n127.0.0.22 " + kMqttVpc + "\n" +
                           "127.0.0.31 " + kDepotPub + "\n127.0.0.32 " + kDepotVpc + "\n";
const std::string kApiPubIp = "127.0.0.11", kApiVpcIp = "127.0.0.12";
const std::string kMqttPubIp = "127.0.0.21", kMqttVpcIp = "127.0.0.22";
const std::string kDepotPubIp = "127.0.0.31", kDepotVpcIp = "127.0.0.32";

const std::string kHeader = "网络检测结果如下：\n";

// Seconds within which every test of a report ends, lookup included.
constexpr double kLimit = 3.0;

std::string Api(const std::string& pub, const std::string& vpc, const std::string& verdict) {
  return "管控网络公网域名为：" + pub + "，专线域名为：" + vpc + "，端口号：443。\n" + verdict;
}

std::string Mqtt(const std::string& pub, const std::string& vpc, int port,
                 const std::string& verdict) {
  return "管控（通信）网络公网域名为：" + pub + "，专线域名为：" + vpc + "，端口号：" +
         std::to_string(port) + "。\n" + verdict;
}

std::string Data(const std::string& pub, const std::string& vpc, const std::string& http,
                 const std::string& https) {
  return "数据网络公网域名为：" + pub + "，专线域名为：" + vpc +
         "，http连接端口号：80， https连接端口号：443。\n若使用http连接，" + http +
         "若使用https连接，" + https;
}

std::string Tandem(const std::string& address, const std::string& verdict) {
  return "管控专线地址为：" + address + "，端口号：60305。" + verdict + "\n";
}

// vm: the control API lines follow the header directly.
std::string VmReport(const std::string& api, const std::string& mqtt, const std::string& data) {
  return kHeader + api + "\n" + mqtt + "\n" + data + "\n\n";
}

std::string DbReport(const std::string& mqtt, const std::string& data, const std::string& tandem) {
  return kHeader + "\n" + mqtt + "\n" + data + "\n" + tandem + "\n";
}

struct Endpoint {
  std::string ip;
  int port;
};

// The lines -v adds, each connection's milliseconds written as N.
std::vector<std::string> Details(const std::string& out) {
  static const RE2 kMilliseconds(" in [0-9]+ ms");
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = std::min(out.find('\n', at), out.size());
    std::string line = out.substr(at, end - at);
    if (line.starts_with("  ")) {
      RE2::GlobalReplace(&line, kMilliseconds, " in N ms");
      lines.push_back(line);
    }
    at = end + 1;
  }
  return lines;
}

// Each line of a report reduced to the names, addresses and numbers it holds:
// the same in every language.
std::vector<std::string> NamesAndPorts(const std::string& out) {
  static const RE2 kToken(R"(([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)+|[0-9]+))");
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = std::min(out.find('\n', at), out.size());
    re2::StringPiece line(out.data() + at, end - at);
    std::string tokens, token;
    while (RE2::FindAndConsume(&line, kToken, &token)) tokens += token + " ";
    lines.push_back(tokens);
    at = end + 1;
  }
  return lines;
}

struct ReportCase {
  std::string title;
  std::vector<std::string> args;
  std::vector<Endpoint> listening;
  std::string out;
  std::string err = "";  // notes, after the report
};

// The note for a group the region's tables name nothing for.
std::string NoEndpoint(const std::string& region, const std::string& group) {
  return "qv: " + region + " has no endpoint for the " + group +
         " group in this build's tables; its verdict does not describe this host\n";
}

class PrecheckNetns : public testing::NetnsTest {
 protected:
  void Check(const std::vector<ReportCase>& cases) {
    for (const ReportCase& c : cases) {
      SCOPED_TRACE(c.title);
      std::vector<UniqueFd> listeners;
      for (const Endpoint& e : c.listening) listeners.push_back(Listen(e.ip, e.port));
      std::vector<std::string> args = {"-a", "network"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      testing::RunResult result = RunQv(args);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.status, 0);
      EXPECT_LT(result.seconds, testing::Scaled(2.0));
      if (!c.err.empty()) {
        testing::RunOptions merged;
        merged.merge_stderr = true;
        EXPECT_EQ(RunQv(args, merged).out, c.out + c.err) << "on one pipe";
      }
      // -v only adds lines, each behind two spaces.
      args.push_back("-v");
      testing::RunResult verbose = RunQv(args);
      EXPECT_EQ(WithoutDetails(verbose.out), c.out) << "with -v";
      EXPECT_NE(verbose.out, c.out) << "with -v";
      EXPECT_EQ(verbose.err, c.err) << "with -v";
      testing::Json doc = ExpectJsonAgrees(args, verbose.out, c.err);
      ExpectSameInEnglish(args, c.out, verbose.out, c.err, doc);
    }
  }

  // The same run under -json tells what the -v text tells, with the same notes; the document.
  static testing::Json ExpectJsonAgrees(std::vector<std::string> args, const std::string& verbose_text,
                                        const std::string& err) {
    SCOPED_TRACE("with -json");
    args.insert(args.begin(), "-json");
    testing::RunResult json = RunQv(args);
    EXPECT_EQ(json.err, err);
    EXPECT_EQ(json.status, 0);
    testing::Json doc = testing::ExpectValidReport(json.out);
    if (!doc.is_null()) {
      testing::ExpectNetworkAgrees(doc, verbose_text);
    }
    return doc;
  }

  // The run of verbose_args (ending in -v) once more in English: line for line
  // the names and ports of the Chinese text out, the same notes, the same
  // detail lines as zh_verbose, the same verdicts as data as zh_doc, and no
  // Chinese at all.
  static void ExpectSameInEnglish(std::vector<std::string> verbose_args, const std::string& out,
                                  const std::string& zh_verbose, const std::string& err,
                                  const testing::Json& zh_doc) {
    SCOPED_TRACE("with -lang en");
    verbose_args.insert(verbose_args.begin(), {"-lang", "en"});
    std::vector<std::string> args(verbose_args.begin(), verbose_args.end() - 1);
    testing::RunResult en = RunQv(args);
    EXPECT_EQ(en.err, err);
    EXPECT_EQ(en.status, 0);
    EXPECT_LT(en.seconds, testing::Scaled(2.0));
    EXPECT_EQ(NamesAndPorts(en.out), NamesAndPorts(out));
    EXPECT_EQ(testing::ChineseLines(en.out), std::vector<std::string>{});
    testing::RunResult verbose = RunQv(verbose_args);
    EXPECT_EQ(WithoutDetails(verbose.out), en.out) << "with -v";
    EXPECT_EQ(Details(verbose.out), Details(zh_verbose)) << "with -v";
    testing::Json doc = ExpectJsonAgrees(verbose_args, verbose.out, err);
    if (!doc.is_null() && !zh_doc.is_null()) {
      EXPECT_EQ(testing::WithoutWords(doc), testing::WithoutWords(zh_doc));
    }
  }
};

// Each verdict row once for every group kind, four runs in a Latin square; the
// messaging listeners on the other port must not count.
TEST_F(PrecheckNetns, VmVerdictMatrix) {
  testing::SetHosts(kHosts);
  const std::vector<std::string> vm = {"-r", "cn-hangzhou", "-t", "vm"};
  Check({
      {"api both, mqtt public, http private, https neither", vm,
       {{kApiPubIp, 443}, {kApiVpcIp, 443}, {kMqttPubIp, 1883}, {kMqttVpcIp, 443},
        {kDepotVpcIp, 80}},
       VmReport(Api(kApiPub, kApiVpc, kBoth), Mqtt(kMqttPub, kMqttVpc, 1883, kPubOnly),
                Data(kDepotPub, kDepotVpc, kVpcOnly, kNeither))},
      {"api public, mqtt private, http neither, https both", vm,
       {{kApiPubIp, 443}, {kMqttVpcIp, 1883}, {kDepotPubIp, 443}, {kDepotVpcIp, 443}},
       VmReport(Api(kApiPub, kApiVpc, kPubOnly), Mqtt(kMqttPub, kMqttVpc, 1883, kVpcOnly),
                Data(kDepotPub, kDepotVpc, kNeither, kBoth443))},
      {"api private, mqtt neither, http both, https public", vm,
       {{kApiVpcIp, 443}, {kMqttPubIp, 443}, {kMqttVpcIp, 443}, {kDepotPubIp, 80},
        {kDepotVpcIp, 80}, {kDepotPubIp, 443}},
       VmReport(Api(kApiPub, kApiVpc, kVpcOnly), Mqtt(kMqttPub, kMqttVpc, 1883, kNeither),
                Data(kDepotPub, kDepotVpc, kBoth80, kPubOnly))},
      {"api neither, mqtt both, http public, https private", vm,
       {{kApiPubIp, 80}, {kMqttPubIp, 1883}, {kMqttVpcIp, 1883}, {kDepotPubIp, 80},
        {kDepotVpcIp, 443}},
       VmReport(Api(kApiPub, kApiVpc, kNeither), Mqtt(kMqttPub, kMqttVpc, 1883, kBoth),
                Data(kDepotPub, kDepotVpc, kPubOnly, kVpcOnly))},
  });
}

TEST_F(PrecheckNetns, DbAndOtherSourceTypes) {
  testing::SetHosts(kHosts);
  testing::AddLoopbackAddress(kTandem);
  const std::vector<Endpoint> reachable = {{kMqttPubIp, 443}, {kMqttVpcIp, 443}, {kDepotPubIp, 80},
                                           {kDepotVpcIp, 443}, {kTandem, 60305}};
  const std::string data = Data(kDepotPub, kDepotVpc, kPubOnly, kVpcOnly);
  const std::string file_report =
      "网络检测结果如下：\n"
      "\n"
      "管控（通信）网络公网域名为：mqtt.vlt.cn-hangzhou.example.com，专线域名为：mqtt-vpc.vlt.cn-hangzhou.example.com，端口号：443。\n"
      "本机可使用公网或专线访问。\n"
      "\n"
      "数据网络公网域名为：depot.cn-hangzhou.example.com，专线域名为：depot-internal.cn-hangzhou.example.com，http连接端口号：80， https连接端口号：443。\n"
      "若使用http连接，本机可使用公网访问；但专线域名无法访问，若需使用专线访问请检查防火墙或专线/VPN设置。\n"
      "若使用https连接，本机可使用专线访问；但公网域名无法访问，若需使用公网访问请检查防火墙或其他网络设置。\n"
      "\n"
      "\n";
  Check({
      {"db: messaging on 443, database control reachable",
       {"-r", "cn-hangzhou", "-t", "db"}, reachable,
       DbReport(Mqtt(kMqttPub, kMqttVpc, 443, kBoth), data, Tandem(kTandem, kTandemOk))},
      {"db: messaging only on 1883, database control closed",
       {"-r", "cn-hangzhou", "-t", "db"},
       {{kMqttPubIp, 1883}, {kMqttVpcIp, 1883}, {kDepotPubIp, 80}, {kDepotVpcIp, 443}},
       DbReport(Mqtt(kMqttPub, kMqttVpc, 443, kNeither), data, Tandem(kTandem, kTandemNo))},
      {"file is the default", {"-r", "cn-hangzhou"}, reachable, file_report},
      {"file", {"-r", "cn-hangzhou", "-t", "file"}, reachable, file_report},
      {"any other type reads as file", {"-r", "cn-hangzhou", "-t", "xyz"}, reachable, file_report},
      {"types compare exactly", {"-r", "cn-hangzhou", "-t", "VM"}, reachable, file_report},
  });
}

// Empty names print as empty and are never connected to, though this machine
// listens on every port the report uses.
TEST_F(PrecheckNetns, AbsentRegionsAndEmptyRecords) {
  testing::SetHosts(kHosts);
  std::vector<UniqueFd> everywhere;
  for (int port : {80, 443, 1883, 60305}) everywhere.push_back(Listen("::", port));
  const std::string heyuan_data =
      Data("depot.cn-heyuan.example.com", "depot-internal.cn-heyuan.example.com", kNeither, kNeither);
  const std::string empty_data = Data("", "", kNeither, kNeither);
  Check({
      {"absent from console and messaging", {"-r", "cn-heyuan", "-t", "vm"}, {},
       VmReport(Api("", "", kNeither), Mqtt("", "", 1883, kNeither), heyuan_data),
       NoEndpoint("cn-heyuan", "control API") + NoEndpoint("cn-heyuan", "messaging (MQTT)")},
      {"absent, db: empty database control address", {"-r", "cn-heyuan", "-t", "db"}, {},
       DbReport(Mqtt("", "", 443, kNeither), heyuan_data, Tandem("", kTandemNo)),
       NoEndpoint("cn-heyuan", "messaging (MQTT)") + NoEndpoint("cn-heyuan", "database control")},
      {"absent, file: the groups file backups test", {"-r", "cn-heyuan"}, {},
       kHeader + "\n" + Mqtt("", "", 443, kNeither) + "\n" + heyuan_data + "\n\n",
       NoEndpoint("cn-heyuan", "messaging (MQTT)")},
      {"all-empty messaging, data and database control", {"-r", "cn-north-2-gov-1", "-t", "db"}, {},
       DbReport(Mqtt("", "", 443, kNeither), empty_data, Tandem("", kTandemNo)),
       NoEndpoint("cn-north-2-gov-1", "messaging (MQTT)") + NoEndpoint("cn-north-2-gov-1", "data") +
           NoEndpoint("cn-north-2-gov-1", "database control")},
      {"all-empty, vm", {"-r", "cn-north-2-gov-1", "-t", "vm"}, {},
       VmReport(Api("vlt.cn-north-2-gov-1.example.com", "vlt-vpc.cn-north-2-gov-1.example.com",
                    kNeither),
                Mqtt("", "", 1883, kNeither), empty_data),
       NoEndpoint("cn-north-2-gov-1", "messaging (MQTT)") + NoEndpoint("cn-north-2-gov-1", "data")},
      {"only the database control address empty", {"-r", "us-west-1", "-t", "db"}, {},
       DbReport(Mqtt("mqtt.vlt.us-west-1.example.com", "mqtt-vpc.vlt.us-west-1.example.com", 443, kNeither),
                Data("depot.us-west-1.example.com", "depot-internal.us-west-1.example.com", kNeither, kNeither),
                Tandem("", kTandemNo)),
       NoEndpoint("us-west-1", "database control")},
      {"the same region for vm: nothing to note", {"-r", "us-west-1", "-t", "vm"}, {},
       VmReport(Api("vlt.us-west-1.example.com", "vlt-vpc.us-west-1.example.com", kNeither),
                Mqtt("mqtt.vlt.us-west-1.example.com", "mqtt-vpc.vlt.us-west-1.example.com", 1883, kNeither),
                Data("depot.us-west-1.example.com", "depot-internal.us-west-1.example.com", kNeither, kNeither))},
  });
  for (const UniqueFd& listener : everywhere) EXPECT_EQ(testing::DrainConnections(listener), 0);
}

// Nothing answers any lookup: every verdict is the negative one, and all tests
// together still end at their one shared limit, far inside the 24 s of testing
// them one after the other.
TEST_F(PrecheckNetns, SilentResolverVmReportEndsAtTheLimit) {
  UniqueFd resolver = testing::SilentResolver();
  testing::SetHosts("");
  testing::RunResult result = RunQv({"-a", "network", "-r", "cn-hangzhou", "-t", "vm"});
  EXPECT_EQ(result.out, VmReport(Api(kApiPub, kApiVpc, kNeither),
                                 Mqtt(kMqttPub, kMqttVpc, 1883, kNeither),
                                 Data(kDepotPub, kDepotVpc, kNeither, kNeither)));
  EXPECT_EQ(result.status, 0);
  EXPECT_GE(result.seconds, 2.5);
  EXPECT_LT(result.seconds, kLimit + testing::Scaled(3.0));
}

// A group is on the screen as soon as it and the groups before it are done,
// while later groups still wait for their lookups.
TEST_F(PrecheckNetns, GroupsAppearAsTheyFinish) {
  UniqueFd resolver = testing::SilentResolver();
  testing::SetHosts("127.0.0.11 " + kApiPub + "\n127.0.0.12 " + kApiVpc + "\n");
  UniqueFd api = Listen(kApiPubIp, 443);
  testing::RunOptions options;
  // Stopped before the limit, when the later groups end.
  options.timeout_seconds = std::min(testing::Scaled(1.5), kLimit - 0.5);
  testing::RunResult result = RunQv({"-a", "network", "-r", "cn-hangzhou", "-t", "vm"}, options);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.out, kHeader + Api(kApiPub, kApiVpc, kPubOnly));
}

// On a terminal the wait shows how many tests are done once it passes 0.5 s,
// and is gone when the report is: the screen shows exactly the report.
TEST_F(PrecheckNetns, ProgressOnATerminalWhileTheTestsWait) {
  UniqueFd resolver = testing::SilentResolver();
  testing::SetHosts("");
  testing::TerminalPane pane({testing::QvPath(), "-a", "network", "-r", "cn-hangzhou", "-t", "vm"}, "/");
  ASSERT_TRUE(pane.ok()) << pane.why();
  static const RE2 kTestsLine("[0-8] of 8 tests done");
  bool shown = false;
  ASSERT_TRUE(testing::TerminalPane::WaitFor(
      [&] {
        shown = RE2::FullMatch(pane.LastLine(), kTestsLine);
        return shown || pane.Ended();
      },
      std::chrono::seconds(60)));
  EXPECT_TRUE(shown) << pane.Screen();
  ASSERT_TRUE(testing::TerminalPane::WaitFor([&] { return pane.Ended(); }, std::chrono::seconds(60)));
  EXPECT_EQ(pane.Status(), 0);
  std::string report = VmReport(Api(kApiPub, kApiVpc, kNeither), Mqtt(kMqttPub, kMqttVpc, 1883, kNeither),
                                Data(kDepotPub, kDepotVpc, kNeither, kNeither));
  report.erase(report.find_last_not_of('\n') + 2);  // the screen's blank lines at its end are no lines
  EXPECT_EQ(pane.Screen(), report);
  EXPECT_NE(pane.Written().find("\x1b[K"), std::string::npos);
}

// What each verdict rests on, one line per test in the group's order, worded
// as the client's logs word the same failures.
TEST_F(PrecheckNetns, VerboseSaysWhatEachVerdictRestsOn) {
  const std::string silent = "127.0.0.99";  // a route where nothing ever answers
  const struct {
    std::string title;
    std::vector<std::string> args;
    std::function<void(std::vector<UniqueFd>&)> setup;
    std::vector<std::string> details;
    std::string err = "";
  } cases[] = {
      {"connected, refused, silent address, name not found (no resolver at all)",
       {"-r", "cn-hangzhou", "-t", "vm"},
       [&](std::vector<UniqueFd>& keep) {
         testing::SetHosts("127.0.0.11 " + kApiPub + "\n127.0.0.12 " + kApiVpc + "\n" + silent + " " +
                           kMqttPub + "\n");
         testing::AddSilentRoute(silent);
         keep.push_back(Listen(kApiPubIp, 443));
       },
       {"  " + kApiPub + ":443 connected to 127.0.0.11 in N ms",
        "  " + kApiVpc + ":443 dial tcp 127.0.0.12:443: connect: connection refused",
        "  " + kMqttPub + ":1883 dial tcp " + silent + ":1883: i/o timeout",
        "  " + kMqttVpc + ":1883 dial tcp: lookup " + kMqttVpc + ": no such host",
        "  " + kDepotPub + ":80 dial tcp: lookup " + kDepotPub + ": no such host",
        "  " + kDepotVpc + ":80 dial tcp: lookup " + kDepotVpc + ": no such host",
        "  " + kDepotPub + ":443 dial tcp: lookup " + kDepotPub + ": no such host",
        "  " + kDepotVpc + ":443 dial tcp: lookup " + kDepotVpc + ": no such host"}},
      {"lookups unanswered at the limit; a literal is never looked up",
       {"-r", "cn-hangzhou", "-t", "db"},
       [&](std::vector<UniqueFd>& keep) {
         testing::SetHosts("");
         keep.push_back(testing::SilentResolver());
         testing::AddLoopbackAddress(kTandem);
         keep.push_back(Listen(kTandem, 60305));
       },
       {"  " + kMqttPub + ":443 dial tcp: lookup " + kMqttPub + ": i/o timeout",
        "  " + kMqttVpc + ":443 dial tcp: lookup " + kMqttVpc + ": i/o timeout",
        "  " + kDepotPub + ":80 dial tcp: lookup " + kDepotPub + ": i/o timeout",
        "  " + kDepotVpc + ":80 dial tcp: lookup " + kDepotVpc + ": i/o timeout",
        "  " + kDepotPub + ":443 dial tcp: lookup " + kDepotPub + ": i/o timeout",
        "  " + kDepotVpc + ":443 dial tcp: lookup " + kDepotVpc + ": i/o timeout",
        "  " + kTandem + ":60305 connected to " + kTandem + " in N ms"}},
      {"empty names are never looked up or connected to", {"-r", "cn-north-2-gov-1", "-t", "db"},
       [&](std::vector<UniqueFd>&) { testing::SetHosts(""); },
       {"  :443 no name in the table for this region", "  :443 no name in the table for this region",
        "  :80 no name in the table for this region", "  :80 no name in the table for this region",
        "  :443 no name in the table for this region", "  :443 no name in the table for this region",
        "  :60305 no name in the table for this region"},
       NoEndpoint("cn-north-2-gov-1", "messaging (MQTT)") + NoEndpoint("cn-north-2-gov-1", "data") +
           NoEndpoint("cn-north-2-gov-1", "database control")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<UniqueFd> keep;
    c.setup(keep);
    std::vector<std::string> args = {"-a", "network", "-v"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::RunResult result = RunQv(args);
    EXPECT_EQ(Details(result.out), c.details);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
    EXPECT_LT(result.seconds, kLimit + testing::Scaled(1.0));
    testing::Json doc = ExpectJsonAgrees(args, result.out, c.err);
    // The detail lines read the same in English.
    args.insert(args.begin(), {"-lang", "en"});
    testing::RunResult en = RunQv(args);
    EXPECT_EQ(Details(en.out), c.details) << "with -lang en";
    EXPECT_EQ(en.err, c.err) << "with -lang en";
    EXPECT_EQ(testing::ChineseLines(en.out), std::vector<std::string>{}) << "with -lang en";
    testing::Json en_doc = ExpectJsonAgrees(args, en.out, c.err);
    if (!doc.is_null() && !en_doc.is_null()) {
      EXPECT_EQ(testing::WithoutWords(en_doc), testing::WithoutWords(doc)) << "with -lang en";
    }
  }
}

// How many TCP connections of this network namespace are still waiting for
// the answer to their first packet (SYN-SENT), as the kernel lists them.
size_t ConnectsUnderWay() {
  size_t count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(testing::ReadFile(table));
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      count += state == "02";
    }
  }
  return count;
}

// Whether done() holds before until, looking every few milliseconds.
bool HoldsBefore(const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// qv stopped while its connections are under way (a paused VM, a CPU taken
// by others) and let go only past the limit: the connections made while it
// was stopped count, and the report is the one an unpaused run gives, -v
// lines and all. Busy listeners hold every attempt unanswered until the test
// makes room, so that qv is surely stopped with all of them in flight.
TEST_F(PrecheckNetns, APausedRunReportsWhatAnUnpausedOneDoes) {
  testing::SetHosts(kHosts);
  const std::vector<Endpoint> listening = {{kApiPubIp, 443}, {kMqttPubIp, 1883}, {kMqttVpcIp, 1883},
                                           {kDepotPubIp, 80}, {kDepotVpcIp, 443}};
  const std::vector<std::string> args = {"-a", "network", "-r", "cn-hangzhou", "-t", "vm", "-v"};
  testing::RunResult unpaused;
  {
    std::vector<UniqueFd> listeners;
    for (const Endpoint& e : listening) listeners.push_back(Listen(e.ip, e.port));
    unpaused = RunQv(args);
  }
  ASSERT_EQ(WithoutDetails(unpaused.out),
            VmReport(Api(kApiPub, kApiVpc, kPubOnly), Mqtt(kMqttPub, kMqttVpc, 1883, kBoth),
                     Data(kDepotPub, kDepotVpc, kPubOnly, kVpcOnly)));
  std::vector<UniqueFd> listeners;
  for (const Endpoint& e : listening) listeners.push_back(testing::ListenBusy(e.ip, e.port));
  testing::Started qv = testing::StartQv(args);
  ASSERT_GE(qv.pid, 0) << qv.spawn_error;
  const auto started = std::chrono::steady_clock::now();
  bool under_way = HoldsBefore([&] { return ConnectsUnderWay() >= listening.size(); },
                               started + std::chrono::milliseconds(static_cast<int>(testing::Scaled(2000))));
  kill(qv.pid, SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(under_way) << "qv's attempts were not all sent";
  // Room for each: the attempt sent again a second after the first connects.
  for (const UniqueFd& listener : listeners) EXPECT_EQ(testing::DrainConnections(listener), 1);
  EXPECT_TRUE(HoldsBefore([] { return ConnectsUnderWay() == 0; }, stopped + std::chrono::milliseconds(3800)))
      << "connected while qv was stopped";
  std::this_thread::sleep_until(stopped + std::chrono::seconds(4));
  kill(qv.pid, SIGCONT);
  testing::RunResult paused = testing::WaitCommand(qv);
  EXPECT_EQ(WithoutDetails(paused.out), WithoutDetails(unpaused.out));
  EXPECT_EQ(Details(paused.out), Details(unpaused.out));
  // Seen late, each connection still counts as made within the limit.
  static const RE2 kMilliseconds(" in ([0-9]+) ms");
  re2::StringPiece rest(paused.out);
  for (int ms = 0; RE2::FindAndConsume(&rest, kMilliseconds, &ms);) EXPECT_LE(ms, kLimit * 1000);
  EXPECT_EQ(paused.err, "");
  EXPECT_EQ(paused.status, 0);
  EXPECT_LT(paused.seconds, 4.0 + testing::Scaled(1.0));
}

// Names on their loopback addresses, some listened on: mixed verdicts, as a
// run with nothing short of descriptors or processes gives them.
class PrecheckShortageNetns : public testing::NetnsTest {
 protected:
  void SetUp() override {
    testing::NetnsTest::SetUp();
    if (IsSkipped()) return;
    testing::SetHosts(kHosts);
    for (const Endpoint& e : std::vector<Endpoint>{{kApiPubIp, 443}, {kMqttPubIp, 1883}, {kMqttVpcIp, 1883},
                                                   {kDepotPubIp, 80}, {kDepotVpcIp, 443}}) {
      listeners_.push_back(Listen(e.ip, e.port));
    }
  }
  const std::vector<std::string> args_ = {"-a", "network", "-r", "cn-hangzhou", "-t", "vm"};
  std::vector<UniqueFd> listeners_;
};

// qv short of descriptors or processes of its own (a low ulimit, a small
// process limit) tries again within each test's limit; a test that still
// never ran gives no verdict but one internal-error line and status 2. A soft
// descriptor limit below the hard one is raised and costs nothing.
TEST_F(PrecheckShortageNetns, OwnShortagesGiveTheSameVerdictsOrNone) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers cannot run within these limits";
  if (testing::QvIsAnotherBuild()) GTEST_SKIP() << "the limits would bind the emulator that runs qv, not qv";
  const testing::RunResult unlimited = RunQv(args_);
  ASSERT_EQ(unlimited.status, 0);
  ASSERT_EQ(unlimited.out, VmReport(Api(kApiPub, kApiVpc, kPubOnly), Mqtt(kMqttPub, kMqttVpc, 1883, kBoth),
                                    Data(kDepotPub, kDepotVpc, kPubOnly, kVpcOnly)));
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // Where the sandbox is a user namespace, no other user exists in it.
  std::vector<std::string> try_nobody = nobody;
  try_nobody.push_back("true");
  const bool has_nobody = testing::RunCommand(try_nobody).status == 0;
  struct Row {
    std::string title;
    std::vector<std::string> prefix;
    bool must_answer;  // the limit is one qv raises
  };
  std::vector<Row> rows;
  for (int n = 4; n <= 16; ++n) {
    rows.push_back({"descriptors " + std::to_string(n), {"prlimit", "--nofile=" + std::to_string(n), "--"}, false});
  }
  for (int n : {4, 6}) {
    rows.push_back({"soft descriptor limit " + std::to_string(n) + ", hard 4096",
                    {"prlimit", "--nofile=" + std::to_string(n) + ":4096", "--"}, true});
  }
  for (int n = 1; n <= 3 && has_nobody; ++n) {
    std::vector<std::string> prefix = nobody;
    prefix.insert(prefix.end(), {"prlimit", "--nproc=" + std::to_string(n), "--"});
    rows.push_back({"processes " + std::to_string(n) + ", as nobody", prefix, false});
  }
  static const RE2 kNoVerdict("internal error: the test of [^\n]+:[0-9]+ could not run: [^\n]+\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    testing::RunOptions options;
    options.prefix = row.prefix;
    testing::RunResult r = RunQv(args_, options);
    if (r.status == 0) {
      EXPECT_EQ(r.out, unlimited.out);
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_FALSE(row.must_answer) << r.err;
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(RE2::FullMatch(r.err, kNoVerdict)) << r.err;
    EXPECT_EQ(unlimited.out.substr(0, r.out.size()), r.out) << "verdicts printed before the error";
    EXPECT_LT(r.seconds, 4.0);
  }
  if (!has_nobody) GTEST_SKIP() << "no other user here to limit the processes of";
}

// A scheduler's time-out or an operator's ^C while lookups hang on a silent
// nameserver: every getent is killed and reaped, and qv ends by that signal.
TEST_F(PrecheckNetns, ATerminatingSignalStopsEveryLookupFirst) {
  UniqueFd resolver = testing::SilentResolver();
  testing::SetHosts("");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    testing::Started qv = testing::StartQv({"-a", "network", "-r", "cn-hangzhou", "-t", "vm"});
    ASSERT_GE(qv.pid, 0) << qv.spawn_error;
    // One lookup per name of the vm report.
    std::vector<pid_t> lookups = testing::ChildrenOf(qv.pid, 6);
    ASSERT_EQ(lookups.size(), 6u);
    kill(qv.pid, sig);
    auto signalled = std::chrono::steady_clock::now();
    testing::RunResult r = testing::WaitCommand(qv);
    EXPECT_EQ(r.status, 128 + sig);
    std::this_thread::sleep_until(signalled + std::chrono::milliseconds(500));
    for (pid_t lookup : lookups) EXPECT_FALSE(testing::ProcessExists(lookup)) << lookup;
  }
}

// Bytes sent on the connections listener took in; each is closed.
size_t BytesReceived(const UniqueFd& listener) {
  size_t bytes = 0;
  for (int fd; (fd = accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0; close(fd)) {
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) bytes += static_cast<size_t>(got);
  }
  return bytes;
}

// The report lost is a failed run; a closed standard output is never taken
// by a socket, so no connection carries the report.
TEST_F(PrecheckShortageNetns, AReportThatCannotBeWrittenIsAnError) {
  const struct {
    std::string title, redirect, err;
  } cases[] = {
      {"a full disk", ">/dev/full", "qv: write error: no space left on device\n"},
      {"a closed standard output", ">&-", "qv: write error: bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    testing::RunOptions options;
    options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" " + c.redirect};
    testing::RunResult r = RunQv(args_, options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    for (const UniqueFd& listener : listeners_) EXPECT_EQ(BytesReceived(listener), 0u);
  }
}

}  // namespace
}  // namespace qv::network
