// The diagnose report end to end inside a private network namespace: logs that
// name endpoints, listeners and resolvers that decide what those endpoints do
// now, and every row's report in Chinese, in English and as a document.
#include <gtest/gtest.h>

#include <map>

#include "testing/english.h"
#include "testing/json_report.h"
#include "testing/log_tree.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"
#include "testing/time_scale.h"
#include "util/doc_link.h"

namespace qv::diagnose {
namespace {

using testing::DrainConnections;
using testing::Listen;
using testing::RunQv;

// cn-hangzhou's messaging and data names, each on a loopback address of its own.
const std::string kHosts =
    "127.0.0.21 mqtt.vlt.cn-hangzhou.example.com\n127.0.0.22 mqtt-vpc.vlt.cn-hangzhou.example.com\n"
    "127.0.0.31 depot.cn-hangzhou.example.com\n127.0.0.32 depot-internal.cn-hangzhou.example.com\n";

const std::string kLink = DocLink("/document_detail/463116.html");

// The region's lines for a file backup: messaging on 443, data on 80 and 443.
std::string FileRegion(const std::string& region, const std::string& mqtt, const std::string& http,
                       const std::string& https) {
  return "\n地域" + region + "当前连通性：\n管控（通信）网络 443端口：" + mqtt + "\n数据网络 80端口：" + http +
         "\n数据网络 443端口：" + https + "\n";
}

struct Endpoint {
  std::string ip;
  int port;
};

enum class Resolver { kRefuses, kNeverAnswers };

struct Row {
  std::string title;
  std::map<std::string, std::string> logs;  // day/file -> content
  std::vector<std::string> args;
  std::vector<Endpoint> listening;
  std::vector<std::string> silent;  // addresses every connection to hangs on
  Resolver resolver = Resolver::kRefuses;
  std::function<std::string(const std::string& root)> out;  // the zh report
  std::vector<std::string> verdicts;                        // the document's, in order
  std::vector<std::vector<std::string>> outcomes;           // per problem, each endpoint's
  std::string region_chosen_by;
  double at_least_seconds = 0;
};

// Lines of text that start with "[": the problem lines.
std::vector<std::string> ProblemLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, 1, "[") == 0) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class DiagnoseNetns : public testing::NetnsTest {
 protected:
  void Check(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.title);
      testing::LogTree tree;
      for (const auto& [path, content] : row.logs) tree.File(path, content);
      std::vector<UniqueFd> listeners;
      for (const Endpoint& e : row.listening) listeners.push_back(Listen(e.ip, e.port));
      for (const std::string& ip : row.silent) testing::AddSilentRoute(ip);
      UniqueFd silent_resolver;
      if (row.resolver == Resolver::kNeverAnswers) silent_resolver = testing::SilentResolver();
      std::vector<std::string> args = {"-a", "diagnose", "-l", tree.root};
      args.insert(args.end(), row.args.begin(), row.args.end());

      testing::RunResult zh = RunQv(args);
      const std::string want = row.out(tree.root);
      EXPECT_EQ(zh.out, want);
      EXPECT_EQ(zh.err, "");
      EXPECT_EQ(zh.status, 0);
      EXPECT_GE(zh.seconds, row.at_least_seconds);
      // Every test of the run shares one window.
      EXPECT_LT(zh.seconds, 3.5 + testing::Scaled(1.0));

      std::vector<std::string> verbose_args = args;
      verbose_args.push_back("-v");
      testing::RunResult verbose = RunQv(verbose_args);
      EXPECT_EQ(testing::WithoutDetails(verbose.out), want) << "with -v";

      std::vector<std::string> en_args = args;
      en_args.insert(en_args.end(), {"-lang", "en"});
      testing::RunResult en = RunQv(en_args);
      EXPECT_EQ(en.status, 0);
      EXPECT_EQ(testing::ChineseLines(en.out), std::vector<std::string>{}) << en.out;
      EXPECT_EQ(ProblemLines(en.out).size(), row.verdicts.size()) << en.out;

      std::vector<std::string> json_args = args;
      json_args.push_back("-json");
      testing::RunResult json = RunQv(json_args);
      EXPECT_EQ(json.status, 0);
      testing::Json doc = testing::ExpectValidReport(json.out);
      if (doc.is_null()) continue;
      const testing::Json& diagnose = doc.at("diagnose");
      EXPECT_EQ(diagnose.at("region").at("chosen_by"), row.region_chosen_by);
      std::vector<std::string> verdicts, texts;
      std::vector<std::vector<std::string>> outcomes;
      for (const testing::Json& problem : diagnose.at("problems")) {
        verdicts.push_back(problem.at("verdict"));
        texts.push_back(problem.at("text"));
        outcomes.emplace_back();
        for (const testing::Json& endpoint : problem.at("endpoints")) outcomes.back().push_back(endpoint.at("outcome"));
      }
      EXPECT_EQ(verdicts, row.verdicts);
      EXPECT_EQ(outcomes, row.outcomes);
      EXPECT_EQ(texts, ProblemLines(zh.out)) << "the document's problem lines are the report's";
    }
  }
};

TEST_F(DiagnoseNetns, EveryVerdictAndWhyItFailsNow) {
  testing::SetHosts(kHosts);
  Check({
      {"ongoing: refused now; the region from a table's name",
       {{"2023-05-16/job.log", "2023-05-16 10:00:00 backup done\n"},
        {"2023-05-17/job.log",
         "Post \"https://depot.cn-hangzhou.example.com/b\": dial tcp 127.0.0.31:443: connect: connection refused\n"}},
       {},
       {{"127.0.0.21", 443}, {"127.0.0.32", 80}},
       {},
       Resolver::kRefuses,
       [](const std::string& root) {
         return "客户端日志路径为" + root +
                "\n诊断结果：日志中发现1个已知问题，当前仍然失败；地域cn-hangzhou（依据日志中的depot.cn-hangzhou."
                "example.com）。\n\n"
                "[持续中] connection refused（网络问题）：2天日志中有1天出现，2023-05-17，共1行。\n"
                "当前：depot.cn-hangzhou.example.com:443（数据网络，公网）连接被拒绝。\n"
                "建议：当前连接被拒绝，建议检查对端服务或代理配置，详情请参考" +
                kLink + "。\n" + FileRegion("cn-hangzhou", "仅公网可连通", "仅专线可连通", "公网和专线均不通");
       },
       {"ongoing"},
       {{"refused", "not_probed"}},
       "logs"},
      {"failing now: times out; recovered: connects now",
       {{"2023-05-15/a.log", "dial tcp 127.0.0.77:1883: i/o timeout\n"},
        {"2023-05-16/a.log", "Get \"https://mqtt.vlt.cn-hangzhou.example.com/x\": connection reset by peer\n"},
        {"2023-05-17/a.log", "all well\n"}},
       {},
       {{"127.0.0.21", 443}},
       {"127.0.0.77"},
       Resolver::kRefuses,
       [](const std::string& root) {
         return "客户端日志路径为" + root +
                "\n诊断结果：日志中发现2个已知问题，其中1个当前仍然失败；地域cn-hangzhou（依据日志中的mqtt.vlt.cn-"
                "hangzhou.example.com）。\n\n"
                "[当前失败] i/o timeout（网络问题）：3天日志中有1天出现，2023-05-15，共1行。\n"
                "当前：127.0.0.77:1883连接超时。\n"
                "建议：当前连接超时，建议检查防火墙配置及上行带宽，详情请参考" +
                kLink +
                "。\n\n"
                "[已恢复] connection reset by peer（网络问题）：3天日志中有1天出现，2023-05-16，共1行。\n"
                "当前：mqtt.vlt.cn-hangzhou.example.com:443（管控（通信）网络，公网）可连通；最后出现于2023-05-16。\n"
                "建议：建议检查防火墙配置及上行带宽，详情请参考" +
                kLink + "。\n" + FileRegion("cn-hangzhou", "仅公网可连通", "公网和专线均不通", "公网和专线均不通");
       },
       {"failing_now", "recovered"},
       {{"timeout"}, {"connected"}},
       "logs",
       2.5},
      {"a name that does not resolve now; a bucket's host names another region than -r",
       {{"2023-05-17/a.log", "lookup bucket.depot.cn-shanghai.example.com on 127.0.0.1:53: no such host\n"}},
       {"-r", "cn-hangzhou"},
       {},
       {},
       Resolver::kRefuses,
       [](const std::string& root) {
         return "客户端日志路径为" + root +
                "\n诊断结果：日志中发现1个已知问题，当前仍然失败；地域cn-hangzhou（由-r指定）。\n"
                "注意：日志中还出现了其他地域：cn-shanghai（bucket.depot.cn-shanghai.example.com）。\n\n"
                "[持续中] no such host（网络问题）：1天日志中有1天出现，2023-05-17，共1行。\n"
                "当前：bucket.depot.cn-shanghai.example.com:443（地域cn-shanghai）域名无法解析（no such host）。\n"
                "建议：当前域名无法解析，建议检查DNS配置（/etc/resolv.conf）及DNS服务器是否可用，详情请参考" +
                kLink + "。\n" + FileRegion("cn-hangzhou", "公网和专线均不通", "公网和专线均不通", "公网和专线均不通");
       },
       {"ongoing"},
       {{"dns"}},
       "option"},
      {"a resolver that never answers: the region from the bucket's host, all within the window",
       {{"2023-05-17/a.log", "lookup bucket.depot.cn-shanghai.example.com on 127.0.0.1:53: no such host\n"}},
       {},
       {},
       {},
       Resolver::kNeverAnswers,
       [](const std::string& root) {
         return "客户端日志路径为" + root +
                "\n诊断结果：日志中发现1个已知问题，当前仍然失败；地域cn-shanghai（依据日志中的bucket.depot.cn-"
                "shanghai.example.com）。\n\n"
                "[持续中] no such host（网络问题）：1天日志中有1天出现，2023-05-17，共1行。\n"
                "当前：bucket.depot.cn-shanghai.example.com:443（地域cn-shanghai）域名无法解析（i/o timeout）。\n"
                "建议：当前域名无法解析，建议检查DNS配置（/etc/resolv.conf）及DNS服务器是否可用，详情请参考" +
                kLink + "。\n" + FileRegion("cn-shanghai", "公网和专线均不通", "公网和专线均不通", "公网和专线均不通");
       },
       {"ongoing"},
       {{"dns"}},
       "logs",
       2.5},
      {"not probed: no endpoint named, and a source problem; no region",
       {{"2023-05-17/a.log",
         "upload: i/o timeout\nThe process cannot access the file because it is being used by another process.\n"}},
       {},
       {},
       {},
       Resolver::kRefuses,
       [](const std::string& root) {
         return "客户端日志路径为" + root +
                "\n诊断结果：日志中发现2个已知问题，其中0个当前仍然失败；无法从日志判断地域，已跳过地域连通性检测；"
                "请用-r指定地域，如-r cn-hangzhou。\n\n"
                "[未检测] i/o timeout（网络问题）：1天日志中有1天出现，2023-05-17，共1行。\n"
                "当前：日志中未给出可检测的端点。\n"
                "建议：建议检查防火墙配置及上行带宽，详情请参考" +
                kLink +
                "。\n\n"
                "[未检测] The process cannot access the file because it is being used by another "
                "process.（源端问题）：1天日志中有1天出现，2023-05-17，共1行。\n"
                "当前：非网络问题，无需连通性检测。\n"
                "建议：建议检查其他进程对文件的占用，或排除对应文件路径，详情请参考" +
                DocLink("/document_detail/186683.html") + "。\n";
       },
       {"not_probed", "not_probed"},
       {{}, {}},
       "none"},
      {"not offered: a region whose tables name no control API or messaging",
       {{"2023-05-17/a.log", "all well\n"}},
       {"-r", "cn-heyuan", "-t", "vm"},
       {},
       {},
       Resolver::kRefuses,
       [](const std::string& root) {
         return "客户端日志路径为" + root +
                "\n诊断结果：日志中未发现已知问题；地域cn-heyuan（由-r指定）。\n\n"
                "地域cn-heyuan当前连通性：\n管控网络 443端口：该地域未提供\n"
                "管控（通信）网络 1883端口：该地域未提供\n数据网络 80端口：公网和专线均不通\n"
                "数据网络 443端口：公网和专线均不通\n";
       },
       {},
       {},
       "option"},
  });
}

// A link-local address the logs name keeps its zone from the line to the
// connect and to every report; a zone this host has no interface for is a
// failure of its own, not "no route".
TEST_F(DiagnoseNetns, ZonedAddressesKeepTheirZone) {
  testing::AddLoopbackAddress("fe80::1");
  UniqueFd listener = Listen("fe80::1%lo", 443);
  testing::LogTree tree;
  tree.File("2023-05-17/a.log",
            "dial tcp [fe80::1%lo]:443: connect: connection refused\n"
            "Post \"https://[fe80::1%25nosuch0]/b\": dial tcp [fe80::1%nosuch0]:443: connect: connection refused\n");
  std::vector<std::string> args = {"-a", "diagnose", "-l", tree.root};
  const std::string missing = "no such network interface \"nosuch0\"";

  testing::RunResult zh = RunQv(args);
  EXPECT_EQ(zh.out, "客户端日志路径为" + tree.root +
                        "\n诊断结果：日志中发现1个已知问题，当前仍然失败；无法从日志判断地域，已跳过地域连通性检测；"
                        "请用-r指定地域，如-r cn-hangzhou。\n\n"
                        "[持续中] connection refused（网络问题）：1天日志中有1天出现，2023-05-17，共2行。\n"
                        "当前：[fe80::1%lo]:443可连通、[fe80::1%nosuch0]:443网络接口不存在（" +
                        missing +
                        "）。\n"
                        "建议：地址中“%”后所指定的网络接口在本机不存在，建议检查网卡名称（ip link），详情请参考" +
                        kLink + "。\n");
  EXPECT_EQ(zh.status, 0);
  EXPECT_LT(zh.seconds, testing::Scaled(1.0)) << "a missing interface is known at once";

  std::vector<std::string> verbose_args = args;
  verbose_args.push_back("-v");
  testing::RunResult verbose = RunQv(verbose_args);
  EXPECT_NE(verbose.out.find("\n  [fe80::1%lo]:443 connected to fe80::1%lo in "), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find("\n  [fe80::1%nosuch0]:443 dial tcp [fe80::1%nosuch0]:443: " + missing + "\n"),
            std::string::npos)
      << verbose.out;

  std::vector<std::string> en_args = args;
  en_args.insert(en_args.end(), {"-lang", "en"});
  testing::RunResult en = RunQv(en_args);
  EXPECT_NE(en.out.find("Now: [fe80::1%lo]:443 connects, [fe80::1%nosuch0]:443 names a network interface this host "
                        "does not have (" +
                        missing + ").\nRemedy: The network interface after the \"%\" of the address is not one of "
                                  "this host's: check the interface names (ip link). Details: "),
            std::string::npos)
      << en.out;

  std::vector<std::string> json_args = args;
  json_args.push_back("-json");
  testing::Json doc = testing::ExpectValidReport(RunQv(json_args).out);
  ASSERT_FALSE(doc.is_null());
  const testing::Json& endpoints = doc.at("diagnose").at("problems").at(0).at("endpoints");
  ASSERT_EQ(endpoints.size(), 2u) << endpoints;
  EXPECT_EQ(endpoints[0].at("host"), "fe80::1%lo");
  EXPECT_EQ(endpoints[0].at("outcome"), "connected");
  EXPECT_EQ(endpoints[1].at("host"), "fe80::1%nosuch0");
  EXPECT_EQ(endpoints[1].at("outcome"), "no_interface");
  EXPECT_EQ(endpoints[1].at("error"), missing);
  EXPECT_EQ(DrainConnections(listener), 4) << "one connection a run";
}

// An unsupported -r ends the run before the walk, as the network action does.
TEST_F(DiagnoseNetns, AnUnsupportedRegionEndsTheRun) {
  testing::RunResult result = RunQv({"-a", "diagnose", "-l", "/nonexistent", "-r", "mars-1"});
  EXPECT_EQ(result.out, "Not supported region: mars-1\n");
  EXPECT_EQ(result.status, 255);
}

}  // namespace
}  // namespace qv::diagnose
