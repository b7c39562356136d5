// Names resolve as the host itself resolves them. Inside a private network
// namespace with the test's own hosts file, resolv.conf, nsswitch.conf and DNS
// servers, qv's verdict must be what `getent ahosts` and a plain connect give;
// and stand-ins for getent show how its runs are started, read and ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>

#include "net/happy_eyeballs.h"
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
using testing::SecondsSince;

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

class ResolverNetns : public testing::NetnsTest {};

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

// A stand-in for getent, written by the test, and what becomes of one lookup
// through it. An empty script means there is no getent at all.
struct StandIn {
  std::string title;
  std::string script;
  bool reachable = false;
  std::chrono::milliseconds limit = kPortCheckLimit;
};

// The directory holding the stand-in, removed with it.
struct StandInDir {
  std::string path = testing::MakeTempDir();
  ~StandInDir() {
    unlink((path + "/getent").c_str());
    unlink((path + "/started").c_str());
    rmdir(path.c_str());
  }
};

// The places StartPortChecks looks for getent: the stand-in, where there is one.
// A script that names its own interpreter is written as it is.
std::vector<std::string> Install(const StandInDir& dir, const std::string& script) {
  std::string path = dir.path + "/getent";
  if (script.empty()) return {path, dir.path + "/bin/getent"};
  testing::WriteFile(path, script.starts_with("#!") ? script : "#!/bin/sh\n" + script + "\n");
  chmod(path.c_str(), 0755);
  return {path};
}

// No child of this process is left, running or unreaped.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST_F(ResolverNetns, GetentRunsAreStartedReadAndEnded) {
  testing::SetHosts("127.0.0.61 standin.test\n");
  UniqueFd listener = testing::Listen(kOpen, kPort);
  const std::string address = "echo '127.0.0.61      STREAM standin.test'";
  const std::string flood = "head -c 1000000 /dev/zero | tr '\\0' x; echo";
  const std::vector<StandIn> rows = {
      {"no getent in either place: c-ares reads the hosts file", "", true},
      {"started without a shell: ahosts, then the name after --",
       "[ \"$*\" = 'ahosts -- standin.test' ] || exit 1\n" + address, true},
      {"lines that are no address around one that is",
       "printf 'getent: junk\\n127.0.0.300 STREAM\\n\\n127.0.0.61x\\n'\n" + address, true},
      {"exit status 2 is not found, whatever was printed", address + "\nexit 2", false},
      {"exit status 0 without an address", "echo 'no address here'", false},
      {"a flood after the address is drained", address + "\n" + flood, true},
      {"an address only past the first 64 KiB is not read", flood + "\n" + address, false},
      {"never finishes: killed and reaped at the limit", "exec sleep 60", false},
      {"closes its output and stays: killed and reaped at the limit", "exec >&-\nexec sleep 60",
       false, std::chrono::milliseconds(500)},
      {"prints an address, closes its output and stays: no answer, killed at the limit",
       address + "\nexec >&-\nexec sleep 60", false, std::chrono::milliseconds(500)},
      // A getent that cannot answer: c-ares takes its lookups and reads the hosts file.
      {"knows no ahosts: says so and exits 1", "echo \"Unknown database: $1\" >&2\nexit 1", true},
      {"exits 1 with nothing printed", "exit 1", true},
      {"prints its usage and exits 2", "echo 'Usage: getent database [key ...]' >&2\nexit 2", true},
      {"cannot be run here: its interpreter is missing", "#!/nonexistent/sh\n", true},
  };
  for (const StandIn& row : rows) {
    SCOPED_TRACE(row.title);
    StandInDir dir;
    std::vector<std::string> getent = Install(dir, row.script);
    Clock::time_point start = Clock::now();
    PortCheckResult result;
    {
      PortCheckRunPtr run = StartPortChecks({{"standin.test", kPort}}, row.limit, getent);
      result = AwaitPortCheck(*run, PortTestId{0});
    }
    EXPECT_EQ(result.reachable, row.reachable) << result.error;
    EXPECT_LT(SecondsSince(start), std::chrono::duration<double>(row.limit).count() + testing::Scaled(0.5));
    EXPECT_TRUE(NoChildLeft());
  }
  EXPECT_EQ(testing::DrainConnections(listener), 8);
}

// Without getent, c-ares asks the nameservers of resolv.conf itself, over
// sockets it opens and closes as it goes; the poll loop must wait on each.
TEST_F(ResolverNetns, WithoutGetentCaresAsksTheNameservers) {
  std::vector<UniqueFd> listeners;
  for (const std::string& ip : {kOpen, kOpen6}) listeners.push_back(testing::Listen(ip, kPort));
  UniqueFd silent = testing::SilentResolver(kSilentDns);
  StandInDir dir;
  const std::vector<std::string> no_getent = Install(dir, "");
  const std::string only_dns = "nameserver " + kDns + "\n";
  const struct {
    std::string title, resolv;
    std::vector<DnsName> dns;
    bool reachable;
    std::string lookup_error;
  } rows[] = {
      {"an A record", only_dns, {{"cares.test", {kOpen}}}, true, ""},
      {"only an AAAA record", only_dns, {{"cares.test", {kOpen6}}}, true, ""},
      {"no such name", only_dns, {}, false, "no such host"},
      {"a silent nameserver: unanswered at the limit", "nameserver " + kSilentDns + "\n", {}, false,
       "i/o timeout"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    testing::SetResolvConf(row.resolv);
    testing::DnsServerPtr dns = testing::StartDnsServer(kDns, row.dns);
    PortCheckRunPtr run = StartPortChecks({{"cares.test", kPort}}, std::chrono::milliseconds(800), no_getent);
    PortCheckResult result = AwaitPortCheck(*run, PortTestId{0});
    EXPECT_EQ(result.reachable, row.reachable) << result.error;
    EXPECT_TRUE(result.looked_up);
    EXPECT_EQ(result.lookup_error, row.lookup_error);
  }
}

// Every name's getent starts at once, one per name however many tests share it;
// literals and empty names start none.
TEST_F(ResolverNetns, OneLookupPerNameAllAtOnce) {
  UniqueFd listener = testing::Listen(kOpen, kPort);
  StandInDir dir;
  // Every time here stretches with the machine: each lookup takes one second
  // of it, and the limit stays three times that.
  const double second = testing::Scaled(1.0);
  std::vector<std::string> getent = Install(
      dir, "echo \"$3\" >>" + dir.path + "/started\nsleep " + std::to_string(second) + "\necho 127.0.0.61");
  Clock::time_point start = Clock::now();
  PortCheckRunPtr run = StartPortChecks(
      {{"a.test", kPort}, {"b.test", 80}, {"a.test", 80}, {kOpen, kPort}, {"", kPort}, {"b.test", kPort}},
      std::chrono::milliseconds(static_cast<int>(3000 * second)), getent);
  const bool reachable[] = {true, false, false, true, false, true};
  for (size_t k = 0; k < std::size(reachable); ++k) {
    EXPECT_EQ(AwaitPortCheck(*run, PortTestId{k}).reachable, reachable[k]) << k;
  }
  // One after the other the two lookups would take two seconds.
  EXPECT_LT(SecondsSince(start), 1.8 * second);
  std::string started = testing::RunCommand({"sort", dir.path + "/started"}).out;
  EXPECT_EQ(started, "a.test\nb.test\n");
}

}  // namespace
}  // namespace qv::net
