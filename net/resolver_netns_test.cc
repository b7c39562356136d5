// Lookups through the host's resolver, in process inside a private network
// namespace with the test's own hosts file, resolv.conf and DNS servers:
// stand-ins for getent show how its runs are started, read and ended, and
// without getent c-ares asks the nameservers. That qv's verdicts agree with
// the host's is pinned end to end, in e2e/net/resolver_netns_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "net/happy_eyeballs.h"
#include "net/port_check.h"
#include "testing/dns_server.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"
#include "testing/time_scale.h"

namespace qv::net {
namespace {

using testing::DnsName;
using testing::SecondsSince;

constexpr int kPort = 443;

// Where the names may lead: addresses with a listener on kPort.
const std::string kOpen = "127.0.0.61";
const std::string kOpen6 = "::1";

// Nameservers: one answers from each row's table, one takes queries and never answers.
const std::string kDns = "127.0.0.53";
const std::string kSilentDns = "127.0.0.54";

// The end-to-end half of these tests shares their suite, and gtest wants one
// fixture class per suite: both take the sandbox's own.
using ResolverNetns = testing::NetnsTest;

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
