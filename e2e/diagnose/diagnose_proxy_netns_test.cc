// End to end in private network and PID namespaces: a real client process
// whose environment sends its requests through a proxy, the proxy up or down;
// the report names the proxy, never its credentials, in every form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/json_report.h"
#include "testing/log_tree.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"

namespace qv::diagnose {
namespace {

using testing::Json;
using testing::ReadFile;

const std::string kHosts =
    "127.0.0.11 vlt.cn-hangzhou.example.com\n127.0.0.31 depot.cn-hangzhou.example.com\n"
    "127.0.0.21 mqtt.vlt.cn-hangzhou.example.com\n";

// The client's requests: the control API's through the proxy, the data
// endpoint's direct (NO_PROXY), messaging on 1883 no HTTP request at all.
const std::string kLogs =
    "2023-05-17 10:00:00.001 [ERROR] [api] Post \"https://vlt.cn-hangzhou.example.com/api/v1/jobs\": i/o timeout\n"
    "2023-05-17 10:00:01.001 [ERROR] [data] Put \"https://depot.cn-hangzhou.example.com/b/o\": i/o timeout\n"
    "2023-05-17 10:00:02.001 [ERROR] [mqtt] dial tcp mqtt.vlt.cn-hangzhou.example.com:1883: i/o timeout\n";

const std::string kProxy = "HTTPS_PROXY=http://user:pass@127.0.0.1:3128";
const std::string kNoProxy = "NO_PROXY=localhost,.internal,depot.cn-hangzhou.example.com";

struct ProxyRow {
  const char* title;
  std::string environment;  // the client's, beside PATH
  bool proxy_up;            // a listener on 127.0.0.1:3128
  std::string run_as;       // setpriv's ids for qv; empty: root
  std::string client_as;    // setpriv's ids for the client; empty: root
  std::string zh_proxy;     // what the zh report says after the control API's outcome; empty: nothing
  std::string en_proxy;
  std::string proxy_outcome;  // the document's proxy outcome for it; empty: no proxy member
  std::string note;           // standard error
  std::string warning;        // the note's kind, 1 in the metrics; empty: none
};

class DiagnoseProxyNetns : public testing::NetnsTest {};

TEST_F(DiagnoseProxyNetns, TheClientsProxyNamedWithoutCredentialsUpOrDown) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace and a client of root";
  testing::RunResult probe = testing::RunCommand({"unshare", "-p", "-f", "--mount-proc", "/bin/true"});
  if (probe.status != 0) {
    if (testing::SandboxRequired()) FAIL() << "no PID namespace: " << probe.err;
    GTEST_SKIP() << "no PID namespace: " << probe.err;
  }
  const std::string via = "（此为直连检测；客户端经代理127.0.0.1:3128访问，该代理";
  const std::string via_en = " (tested direct; the client goes through proxy 127.0.0.1:3128, which ";
  const ProxyRow rows[] = {
      {"the proxy up", kProxy + " " + kNoProxy, true, "", "", via + "可连通）", via_en + "connects)", "connected", "",
       ""},
      {"the proxy down", kProxy + " " + kNoProxy, false, "", "", via + "连接被拒绝）", via_en + "is refused)", "refused",
       "", ""},
      {"lower case read where upper case is empty; an http proxy that does not parse",
       "HTTPS_PROXY= https_proxy=http://user:pass@127.0.0.1:3128 HTTP_PROXY=ftp://user:pass@127.0.0.1:21 " + kNoProxy,
       true, "", "", via + "可连通）", via_en + "connects)", "connected",
       "qv: the client's HTTP_PROXY does not parse as a proxy URL, and is ignored, as the client's HTTP library "
       "ignores such a value\n",
       "proxy_unparsed"},
      {"root's client, qv run by another user, who may not read its environment", kProxy + " " + kNoProxy, true,
       "2002", "", "", "", "",
       "qv: /proc/{pid}/environ cannot be read, so which proxy the client goes through is not known; qv's tests "
       "went direct\n",
       "client_proxy_unknown"},
      {"a process of nobody named as the client: its environment is not taken", kProxy + " " + kNoProxy, true, "",
       "65534", "", "", "",
       "qv: the client's log directory comes from a process of user nobody ({root}/vlt/client/vevirorad); no "
       "process of root or of this user runs the client\n"
       "qv: the process the log directory comes from is not known to run the client, so its proxy settings are not "
       "used; qv's tests went direct\n",
       "client_proxy_unknown"},
  };
  for (const ProxyRow& row : rows) {
    SCOPED_TRACE(row.title);
    // Another user is a uid an ordinary user's sandbox does not map.
    if ((!row.run_as.empty() || !row.client_as.empty()) && testing::InUserNamespace()) continue;
    testing::SetHosts(kHosts);
    testing::LogTree tree;
    tree.File("vlt/logs/2023-05-17/job.log", kLogs);
    tree.Dir("out");
    tree.Mode("out", 0777);
    std::vector<UniqueFd> listeners;
    listeners.push_back(testing::Listen("127.0.0.11", 443));
    listeners.push_back(testing::Listen("127.0.0.31", 443));
    listeners.push_back(testing::Listen("127.0.0.21", 1883));
    if (row.proxy_up) listeners.push_back(testing::Listen("127.0.0.1", 3128));

    std::string qv = "cd / && ";
    if (!row.run_as.empty()) qv += "setpriv --reuid=" + row.run_as + " --regid=" + row.run_as + " --clear-groups ";
    qv += "'" + testing::QvPath() + "' -a diagnose";
    // The client: a copy of sleep named as it, started with the environment
    // as the row gives it, and waited for until /proc shows it.
    std::string client_prefix;
    if (!row.client_as.empty()) {
      client_prefix = "setpriv --reuid=" + row.client_as + " --regid=" + row.client_as + " --clear-groups ";
    }
    const std::string script =
        "set -e\nexe={root}/vlt/client/vevirorad\nmkdir -p {root}/vlt/client\ncp /bin/sleep $exe\n"
        "chmod 755 $exe\n" + client_prefix + "env -i PATH=/usr/bin:/bin " + row.environment + " $exe 600 &\n"
        "pid=$!\necho $pid >{root}/out/pid\nn=0\n"
        "while [ \"$(readlink /proc/$pid/exe)\" != $exe ]; do n=$((n+1)); [ $n -lt 500 ] || exit 125; sleep 0.01; done\n" +
        qv + " >{root}/out/zh 2>{root}/out/err\n" + qv + " -v >{root}/out/verbose 2>/dev/null\n" + qv +
        " -lang en >{root}/out/en 2>/dev/null\n" + qv +
        " -json -metrics {root}/out/metrics.prom >{root}/out/json 2>/dev/null\nkill $pid\n";
    tree.File("script", testing::ExpandRoot(script, tree.root));
    testing::RunResult r = testing::RunCommand({"unshare", "-p", "-f", "--mount-proc", "/bin/sh", tree.Path("script")},
                                               {.timeout_seconds = 60});
    ASSERT_EQ(r.status, 0) << r.err;

    std::string zh = ReadFile(tree.Path("out/zh")), en = ReadFile(tree.Path("out/en"));
    std::string verbose = ReadFile(tree.Path("out/verbose")), json = ReadFile(tree.Path("out/json"));
    std::string metrics = ReadFile(tree.Path("out/metrics.prom")), err = ReadFile(tree.Path("out/err"));
    std::string pid = ReadFile(tree.Path("out/pid"));
    if (!pid.empty() && pid.back() == '\n') pid.pop_back();
    ASSERT_NE(zh.find("vlt.cn-hangzhou.example.com:443（管控网络，公网）可连通"), std::string::npos) << zh;
    EXPECT_NE(zh.find("vlt.cn-hangzhou.example.com:443（管控网络，公网）可连通" + row.zh_proxy), std::string::npos) << zh;
    EXPECT_NE(en.find("vlt.cn-hangzhou.example.com:443 (control API, public) connects" + row.en_proxy), std::string::npos)
        << en;
    // Only the control API's requests go through it: the data endpoint is in NO_PROXY, messaging no HTTP request.
    size_t proxied = row.zh_proxy.empty() ? 0 : 1;
    auto count = [](const std::string& text, const std::string& what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count(zh, "客户端经代理"), proxied) << zh;
    EXPECT_EQ(count(en, "the client goes through proxy"), proxied) << en;
    EXPECT_EQ(count(verbose, "    the client goes through proxy http://127.0.0.1:3128\n"), proxied) << verbose;
    std::string note = testing::ExpandRoot(row.note, tree.root);
    if (size_t at = note.find("{pid}"); at != std::string::npos) note.replace(at, 5, pid);
    EXPECT_EQ(err, note);

    Json doc = testing::ExpectValidReport(json);
    ASSERT_FALSE(doc.is_null());
    for (const Json& problem : doc.at("diagnose").at("problems")) {
      for (const Json& endpoint : problem.at("endpoints")) {
        SCOPED_TRACE(endpoint.dump());
        bool api = endpoint.at("host") == "vlt.cn-hangzhou.example.com";
        if (!api || row.proxy_outcome.empty()) {
          EXPECT_FALSE(endpoint.contains("proxy"));
          continue;
        }
        const Json& proxy = endpoint.at("proxy");
        EXPECT_EQ(proxy.at("scheme"), "http");
        EXPECT_EQ(proxy.at("host"), "127.0.0.1");
        EXPECT_EQ(proxy.at("port"), 3128);
        EXPECT_EQ(proxy.at("reachable"), row.proxy_up);
        EXPECT_EQ(proxy.at("outcome"), row.proxy_outcome);
      }
    }
    for (std::string kind : {"client_proxy_unknown", "proxy_unparsed"}) {
      std::string sample =
          "qv_warning{action=\"diagnose\",warning=\"" + kind + "\",region=\"cn-hangzhou\"} " + (kind == row.warning ? "1" : "0");
      EXPECT_NE(metrics.find(sample + "\n"), std::string::npos) << sample << "\n" << metrics;
    }
    // The credentials are in no output: not the report, not its details, not the document, the notes or the metrics.
    for (const std::string* text : {&zh, &en, &verbose, &json, &metrics, &err}) {
      EXPECT_EQ(text->find("user:pass"), std::string::npos) << *text;
      EXPECT_EQ(text->find("pass@"), std::string::npos) << *text;
      EXPECT_EQ(text->find("ftp://"), std::string::npos) << *text;
    }
  }
}

}  // namespace
}  // namespace qv::diagnose
