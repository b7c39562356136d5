// Names resolve as the host itself resolves them. Inside a private network
// namespace with the test's own hosts file, resolv.conf, nsswitch.conf and DNS
// servers, qv's verdict must be what `getent ahosts` and a plain connect give.
// How getent's runs are started, read and ended is pinned in process, in
// net/resolver_netns_test.cc.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "net/port_check.h"
#include "network/verdicts.h"
#include "output/network_report.h"
#include "testing/dns_server.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"
#include "testing/time_scale.h"

namespace qv::net {
namespace {

using testing::DnsName;
using testing::DnsReply;

// cn-hangzhou's control API names: the verdict line that follows them shows
// qv's result for each.
const std::string kPub = "vlt.cn-hangzhou.example.com";
const std::string kVpc = "vlt-vpc.cn-hangzhou.example.com";
constexpr int kPort = 443;

// Where the names may lead: two addresses with a listener on kPort, one without.
const std::string kOpen = "127.0.0.61";
const std::string kOpenToo = "127.0.0.62";
const std::string kOpen6 = "::1";
const std::string kClosed = "127.0.0.71";

// Nameservers: one answers from each row's table, one takes queries and never
// answers, and on the last one's port nothing listens, so queries are refused.
const std::string kDns = "127.0.0.53";
const std::string kSilentDns = "127.0.0.54";
const std::string kRefusingDns = "127.0.0.55";

// What the host concludes for each name on port: `getent ahosts` finishing
// within qv's limit, then a connect to any address it printed, in its order.
std::vector<bool> HostReaches(const std::vector<std::string>& names, int port) {
  testing::RunOptions options;
  options.timeout_seconds = std::chrono::duration<double>(kPortCheckLimit).count();
  std::vector<testing::Started> lookups;
  for (const std::string& name : names) {
    lookups.push_back(testing::StartCommand({"getent", "ahosts", name}, options));
  }
  std::vector<bool> reaches;
  for (testing::Started& lookup : lookups) {
    testing::RunResult result = testing::WaitCommand(lookup);
    bool reached = false;
    std::istringstream lines(result.out);
    for (std::string line; !reached && result.status == 0 && std::getline(lines, line);) {
      std::string first;
      std::istringstream(line) >> first;
      reached = testing::Connects(first, port);
    }
    reaches.push_back(reached);
  }
  return reaches;
}

struct HostSetUp {
  std::string title;
  std::string resolv;
  std::string nsswitch;
  std::string hosts;           // besides localhost
  std::vector<DnsName> dns;    // served on kDns
  bool pub = false, vpc = false;  // what the host concludes for kPub and kVpc
};

// The in-process half of these tests shares their suite, and gtest wants one
// fixture class per suite: both take the sandbox's own.
using ResolverNetns = testing::NetnsTest;

// The set-ups an operator's host has, and controls. qv resolved each of the
// first seven wrongly when it read the resolver's files itself.
TEST_F(ResolverNetns, VerdictsAgreeWithTheHost) {
  // A dual-stack host: with an address of each family besides loopback's, glibc
  // asks for both (AI_ADDRCONFIG). With an IPv4 one only, it would ask for IPv4
  // alone, and read a hosts entry of ::1 as 127.0.0.1.
  testing::AddLoopbackAddress("192.0.2.1");
  testing::AddLoopbackAddress("2001:db8::1");
  std::vector<UniqueFd> listeners;
  for (const std::string& ip : {kOpen, kOpenToo, kOpen6}) listeners.push_back(testing::Listen(ip, kPort));
  UniqueFd silent = testing::SilentResolver(kSilentDns);
  const std::string only_dns = "nameserver " + kDns + "\n";
  const std::string files_dns = "hosts: files dns\n";
  // Public name open and private-line name closed, or the other way round.
  const std::vector<DnsName> pub_open = {{kPub, {kOpen}}, {kVpc, {kClosed}}};
  const std::vector<DnsName> vpc_open = {{kPub, {kClosed}}, {kVpc, {kOpenToo}}};
  const std::string hosts_pub_open = kOpen + " " + kPub + "\n" + kClosed + " " + kVpc + "\n";

  const std::vector<HostSetUp> rows = {
      {"first nameserver refuses, the second answers",
       "nameserver " + kRefusingDns + "\n" + only_dns, files_dns, "", pub_open, true, false},
      {"first nameserver silent, timeout:1 attempts:1",
       "nameserver " + kSilentDns + "\n" + only_dns + "options timeout:1 attempts:1\n", files_dns,
       "", pub_open, true, false},
      {"first nameserver silent, rotate",
       "nameserver " + kSilentDns + "\n" + only_dns + "options rotate timeout:1\n", files_dns, "",
       pub_open, true, false},
      {"AAAA queries dropped, no-aaaa", only_dns + "options no-aaaa\n", files_dns, "",
       {{kPub, {kOpen}, DnsReply::kAnswer, DnsReply::kDrop},
        {kVpc, {kClosed}, DnsReply::kAnswer, DnsReply::kDrop}},
       true, false},
      {"search domain fails, ndots:5", only_dns + "search corp.example\noptions ndots:5\n",
       files_dns, "",
       {{"*.corp.example", {}, DnsReply::kServFail, DnsReply::kServFail}, pub_open[0], pub_open[1]},
       true, false},
      {"systemd's hosts line without its daemons: the hosts file before DNS", only_dns,
       "hosts: mymachines resolve [!UNAVAIL=return] files myhostname dns\n", hosts_pub_open,
       vpc_open, true, false},
      {"files [NOTFOUND=return] dns, names only in DNS", only_dns,
       "hosts: files [NOTFOUND=return] dns\n", "", pub_open, false, false},
      {"control: names only in the hosts file", only_dns, files_dns, hosts_pub_open, {}, true, false},
      {"control: names only in DNS", only_dns, files_dns, "", vpc_open, false, true},
      {"control: files dns, the two disagree", only_dns, files_dns, hosts_pub_open, vpc_open, true,
       false},
      {"control: dns files, the two disagree", only_dns, "hosts: dns files\n", hosts_pub_open,
       vpc_open, false, true},
      {"control: only AAAA records", only_dns, files_dns, "", {{kPub, {kOpen6}}, {kVpc, {"::2"}}},
       true, false},
  };
  for (const HostSetUp& row : rows) {
    SCOPED_TRACE(row.title);
    testing::SetResolvConf(row.resolv);
    testing::SetNsswitch(row.nsswitch);
    testing::SetHosts("127.0.0.1 localhost\n::1 localhost\n" + row.hosts);
    testing::DnsServerPtr dns = testing::StartDnsServer(kDns, row.dns);

    std::vector<bool> host = HostReaches({kPub, kVpc}, kPort);
    EXPECT_EQ(host, (std::vector<bool>{row.pub, row.vpc})) << "the set-up is not what the row says";
    testing::RunResult qv = testing::RunQv({"-a", "network", "-r", "cn-hangzhou", "-t", "vm"});
    std::string api = "网络检测结果如下：\n管控网络公网域名为：" + kPub + "，专线域名为：" + kVpc +
                      "，端口号：443。\n" + std::string(TwoPathVerdict(network::TwoPathKind(host[0], host[1]), Language::kZh));
    EXPECT_EQ(qv.out.substr(0, api.size()), api);
    EXPECT_EQ(qv.status, 0);
    EXPECT_LT(qv.seconds, std::chrono::duration<double>(kPortCheckLimit).count() + testing::Scaled(0.5));
  }
}

}  // namespace
}  // namespace qv::net
