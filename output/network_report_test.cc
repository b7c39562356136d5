// Every byte of each group's text, for every pair of verdicts, without a
// connection: the names, the ports and the verdict lines in the operator's words.
#include "output/network_report.h"
#include "network/verdicts.h"
#include "testing/verdict_texts.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using network::EndpointGroup;
using network::Endpoints;
using network::GroupResult;
using network::GroupVerdict;
using network::NamePath;
using network::VerdictKind;

using testing::AfterLead;
using testing::kBoth;
using testing::kBoth443;
using testing::kBoth80;
using testing::kEnBoth;
using testing::kEnNeither;
using testing::kEnPubOnly;
using testing::kEnTandemNo;
using testing::kEnTandemOk;
using testing::kEnVpcOnly;
using testing::kNeither;
using testing::kPubOnly;
using testing::kVpcOnly;

const Endpoints kNames = {"p.example.com", "v.example.com", "c.example.com"};
constexpr Language kZh = Language::kZh;
constexpr Language kEn = Language::kEn;

TEST(NetworkReport, TwoPathGroups) {
  const struct {
    EndpointGroup group;
    std::string_view head;
    int port;
    VerdictKind kind;
    std::string verdict;
  } cases[] = {
      {EndpointGroup::kControlApi, "管控网络", 443, VerdictKind::kBoth, kBoth},
      {EndpointGroup::kControlApi, "管控网络", 443, VerdictKind::kPublicOnly, kPubOnly},
      {EndpointGroup::kMessaging, "管控（通信）网络", 1883, VerdictKind::kPrivateOnly, kVpcOnly},
      {EndpointGroup::kMessaging, "管控（通信）网络", 443, VerdictKind::kNeither, kNeither},
      // Kinds no two-path group is given read as neither.
      {EndpointGroup::kMessaging, "管控（通信）网络", 443, VerdictKind::kNotOffered, kNeither},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TwoPathGroupText(c.group, kNames, {c.port, c.kind}, kZh),
              std::string(c.head) + "公网域名为：p.example.com，专线域名为：v.example.com，端口号：" +
                  std::to_string(c.port) + "。\n" + c.verdict)
        << c.head << static_cast<int>(c.kind);
  }
  EXPECT_EQ(TwoPathGroupText(EndpointGroup::kControlApi, {}, {443, VerdictKind::kNeither}, kZh),
            "管控网络公网域名为：，专线域名为：，端口号：443。\n" + kNeither);
}

// The English report: each group's names and ports in a sentence of its own,
// then the verdicts; a name the tables leave empty shows as "(none)".
TEST(NetworkReport, GroupsInEnglish) {
  const struct {
    std::string title;
    std::string text;
    std::string expected;
  } cases[] = {
      {"control API, both", TwoPathGroupText(EndpointGroup::kControlApi, kNames, {443, VerdictKind::kBoth}, kEn),
       "Control API: public endpoint p.example.com, private endpoint v.example.com, port 443.\n" + kEnBoth},
      {"messaging, private only", TwoPathGroupText(EndpointGroup::kMessaging, kNames, {1883, VerdictKind::kPrivateOnly}, kEn),
       "Messaging (MQTT): public endpoint p.example.com, private endpoint v.example.com, port 1883.\n" +
           kEnVpcOnly},
      {"no names", TwoPathGroupText(EndpointGroup::kMessaging, {}, {443, VerdictKind::kNeither}, kEn),
       "Messaging (MQTT): public endpoint (none), private endpoint (none), port 443.\n" + kEnNeither},
      {"data, a verdict per port", DataGroupText(kNames, {80, VerdictKind::kBoth}, {443, VerdictKind::kPublicOnly}, kEn),
       "Data (object storage): public endpoint p.example.com, private endpoint v.example.com, port 80 for "
       "http, port 443 for https.\nOver http: " + AfterLead(kEnBoth) + "Over https: " + AfterLead(kEnPubOnly)},
      {"database control, reachable", TandemGroupText("198.51.100.14", {60305, VerdictKind::kReachable}, kEn),
       "Database control private address: 198.51.100.14, port 60305. " + kEnTandemOk + "\n"},
      {"database control, no address", TandemGroupText("", {60305, VerdictKind::kUnreachable}, kEn, "  x\n"),
       "Database control private address: (none), port 60305. " + kEnTandemNo + "  x\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.title;
  EXPECT_EQ(NetworkHeader(kEn), "Network check results:\n");
  EXPECT_EQ(NetworkHeader(kZh), "网络检测结果如下：\n");
}

// In English each verdict goes on from its lead's colon.
TEST(NetworkReport, DataGroupHasAVerdictPerPort) {
  const struct {
    VerdictKind on80, on443;
    std::string http, https;
    std::string en_http, en_https;
  } cases[] = {
      // The two "both" texts differ in Chinese.
      {VerdictKind::kBoth, VerdictKind::kBoth, kBoth80, kBoth443, kEnBoth, kEnBoth},
      {VerdictKind::kPublicOnly, VerdictKind::kPrivateOnly, kPubOnly, kVpcOnly, kEnPubOnly, kEnVpcOnly},
      {VerdictKind::kPrivateOnly, VerdictKind::kPublicOnly, kVpcOnly, kPubOnly, kEnVpcOnly, kEnPubOnly},
      {VerdictKind::kNeither, VerdictKind::kNeither, kNeither, kNeither, kEnNeither, kEnNeither},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataGroupText(kNames, {80, c.on80}, {443, c.on443}, kZh),
              "数据网络公网域名为：p.example.com，专线域名为：v.example.com，http连接端口号：80， "
              "https连接端口号：443。\n若使用http连接，" + c.http + "若使用https连接，" + c.https);
    EXPECT_EQ(DataGroupText(kNames, {80, c.on80}, {443, c.on443}, kEn),
              "Data (object storage): public endpoint p.example.com, private endpoint v.example.com, port 80 "
              "for http, port 443 for https.\nOver http: " + AfterLead(c.en_http) + "Over https: " +
                  AfterLead(c.en_https));
  }
}

TEST(NetworkReport, TandemGroupEndsWithAnEmptyLine) {
  EXPECT_EQ(TandemGroupText("198.51.100.14", {60305, VerdictKind::kReachable}, kZh), "管控专线地址为：198.51.100.14，端口号：60305。本机可正常访问。\n\n");
  EXPECT_EQ(TandemGroupText("", {60305, VerdictKind::kUnreachable}, kZh),
            "管控专线地址为：，端口号：60305。"
            "本机无法使访问，请检查防火墙或咨询IT，宽带运营商，确保对应地址及端口可正常访问。\n\n");
}

net::AttemptOutcome Outcome(const std::string& ip, int port, net::AttemptOutcome::Kind kind,
                            std::string error = "", int ms = 0) {
  net::SocketAddress address = net::ParseAddress(ip).value();
  net::SetPort(address, port);
  return {address, kind, std::move(error), std::chrono::milliseconds(ms)};
}

// The words of every outcome an attempt can have, as the engine reports them.
TEST(NetworkReport, TestDetailLines) {
  using Kind = net::AttemptOutcome::Kind;
  const struct {
    std::string ip;
    int port;
    net::PortCheckResult result;
    std::string line;
  } cases[] = {
      {"a.example.com", 443, {true, "", true, "", {Outcome("203.0.113.7", 443, Kind::kConnected, "", 12)}},
       "  a.example.com:443 connected to 203.0.113.7 in 12 ms\n"},
      {"a.example.com", 443, {false, "lookup: no such host", true, "no such host", {}},
       "  a.example.com:443 dial tcp: lookup a.example.com: no such host\n"},
      {"a.example.com", 443, {false, "i/o timeout", true, "i/o timeout", {}},
       "  a.example.com:443 dial tcp: lookup a.example.com: i/o timeout\n"},
      {"d.example.com", 80,
       {false, "i/o timeout", true, "",
        {Outcome("192.0.2.10", 80, Kind::kFailed, "connect: connection refused"),
         Outcome("2001:db8::10", 80, Kind::kTimedOut)}},
       "  d.example.com:80 dial tcp 192.0.2.10:80: connect: connection refused; "
       "dial tcp [2001:db8::10]:80: i/o timeout\n"},
      {"d.example.com", 80,
       {true, "", true, "",
        {Outcome("2001:db8::10", 80, Kind::kCanceled), Outcome("192.0.2.10", 80, Kind::kConnected, "", 251)}},
       "  d.example.com:80 dial tcp [2001:db8::10]:80: operation was canceled; connected to 192.0.2.10 in 251 ms\n"},
      {"d.example.com", 80,
       {false, "close: input/output error", true, "",
        {Outcome("192.0.2.10", 80, Kind::kConnected, "close: input/output error", 3)}},
       "  d.example.com:80 connected to 192.0.2.10 in 3 ms; close: input/output error\n"},
      {"d.example.com", 80, {false, "socket: address family not supported by protocol", true, "",
        {Outcome("2001:db8::10", 80, Kind::kFailed, "socket: address family not supported by protocol")}},
       "  d.example.com:80 dial tcp [2001:db8::10]:80: socket: address family not supported by protocol\n"},
      {"d.example.com", 80, {false, "i/o timeout", true, "", {}}, "  d.example.com:80 dial tcp d.example.com:80: i/o timeout\n"},
      {"198.51.100.14", 60305, {false, "connect: connection refused", false, "",
        {Outcome("198.51.100.14", 60305, Kind::kFailed, "connect: connection refused")}},
       "  198.51.100.14:60305 dial tcp 198.51.100.14:60305: connect: connection refused\n"},
      {"2001:db8::1", 443, {true, "", false, "", {Outcome("2001:db8::1", 443, Kind::kConnected, "", 1)}},
       "  [2001:db8::1]:443 connected to 2001:db8::1 in 1 ms\n"},
      {"", 443, {false, "empty name", false, "", {}}, "  :443 no name in the table for this region\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(TestDetailLine(c.ip, c.port, c.result), c.line);
}

// A group's text and verdicts name the ports its tests used, whatever they were.
TEST(NetworkReport, GroupsPrintThePortsTheirTestsUsed) {
  auto Group = [](EndpointGroup kind, std::vector<int> ports) {
    GroupResult group{kind, kNames, {}, {}, {}};
    for (int port : ports) group.tests.push_back({"n", NamePath::kPublic, port, {}});
    group.verdicts = network::DecideVerdicts(group);
    return group;
  };
  const struct {
    GroupResult group;
    std::vector<std::string> texts;  // each in the group's text
    std::vector<int> verdict_ports;
  } cases[] = {
      {Group(EndpointGroup::kControlApi, {8443, 8443}), {"端口号：8443。"}, {8443}},
      {Group(EndpointGroup::kMessaging, {1884, 1884}), {"端口号：1884。"}, {1884}},
      {Group(EndpointGroup::kData, {80, 80, 8443, 8443}), {"http连接端口号：80，", "https连接端口号：8443。"}, {80, 8443}},
      {Group(EndpointGroup::kDatabaseControl, {60306}), {"端口号：60306。"}, {60306}},
  };
  for (const auto& c : cases) {
    std::string text = GroupText(c.group, false, kZh);
    for (const std::string& part : c.texts) EXPECT_NE(text.find(part), std::string::npos) << text;
    std::vector<int> ports;
    for (const GroupVerdict& verdict : c.group.verdicts) ports.push_back(verdict.port);
    EXPECT_EQ(ports, c.verdict_ports) << text;
  }
}

// The detail lines stand after a group's verdicts; the database control
// group's empty line still ends it.
TEST(NetworkReport, DetailsFollowTheVerdicts) {
  EXPECT_EQ(TwoPathGroupText(EndpointGroup::kControlApi, kNames, {443, VerdictKind::kBoth}, kZh, "  x\n  y\n"),
            "管控网络公网域名为：p.example.com，专线域名为：v.example.com，端口号：443。\n" + kBoth + "  x\n  y\n");
  EXPECT_EQ(TandemGroupText("198.51.100.14", {60305, VerdictKind::kReachable}, kZh, "  x\n"),
            "管控专线地址为：198.51.100.14，端口号：60305。本机可正常访问。\n  x\n\n");
}

}  // namespace
}  // namespace qv
