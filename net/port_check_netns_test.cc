// The connection engine against listeners of the test's own, inside a private
// network namespace: lookups, address spreading, the limit, shared attempts.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>

#include "net/happy_eyeballs.h"
#include "net/port_check.h"
#include "network/failure_reason.h"
#include "testing/netns_sandbox.h"
#include "testing/time_scale.h"

namespace qv::net {
namespace {

// One test on its own, with the standard limit.
PortCheckResult CheckOne(std::string_view ip, int port) {
  PortCheckRunPtr run = StartPortChecks({{std::string(ip), port}});
  return AwaitPortCheck(*run, PortTestId{0});
}

using testing::DrainConnections;
using testing::Listen;
using testing::SecondsSince;

// An address that takes connection attempts and never answers them. Address
// sorting puts it before the other loopback addresses here: it shares the
// longest prefix with the source address 127.0.0.1.
const std::string kSilent = "127.0.0.3";

int OpenFds() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir != nullptr && readdir(dir) != nullptr) ++count;
  if (dir != nullptr) closedir(dir);
  return count;
}

class PortCheckNetns : public testing::NetnsTest {};

TEST_F(PortCheckNetns, ResolvesSpreadsAndConnects) {
  testing::AddSilentRoute(kSilent);
  testing::SetHosts(
      "::1 six.test mixed.test none.test\n"
      "127.0.0.41 two.test\n127.0.0.42 two.test\n"
      "127.0.0.43 mixed.test\n127.0.0.44 none.test\n" +
      kSilent + " slow.test\n127.0.0.46 slow.test\n");
  std::vector<UniqueFd> listeners;
  for (const auto& [ip, port] : std::vector<std::pair<std::string, int>>{
           {"::1", 443}, {"127.0.0.42", 443}, {"127.0.0.43", 80}, {"127.0.0.45", 443},
           {"127.0.0.46", 443}}) {
    listeners.push_back(Listen(ip, port));
  }
  const struct {
    std::string title, ip;
    int port;
    bool reachable;
  } cases[] = {
      {"name with an IPv6 loopback address", "six.test", 443, true},
      {"first address refuses, second accepts", "two.test", 443, true},
      {"IPv6 address refuses, IPv4 accepts", "mixed.test", 80, true},
      {"every address refuses", "none.test", 80, false},
      {"first address silent: the next starts after the delay", "slow.test", 443, true},
      {"IPv4 literal", "127.0.0.45", 443, true},
      {"IPv6 literal", "::1", 443, true},
      {"literal, nothing on that port", "127.0.0.45", 444, false},
      {"name in no hosts file, resolver refuses", "nowhere.test", 443, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Clock::time_point start = Clock::now();
    PortCheckResult result = CheckOne(c.ip, c.port);
    EXPECT_EQ(result.reachable, c.reachable) << result.error;
    EXPECT_EQ(result.error.empty(), c.reachable) << result.error;
    // None of these waits for the limit; the silent first address costs one delay.
    EXPECT_LT(SecondsSince(start), testing::Scaled(1.0));
  }
}

TEST_F(PortCheckNetns, EmptyNameNeverConnects) {
  // Every port of this machine's every address: an attempt at ":443" would land here.
  UniqueFd everywhere = Listen("::", 443);
  PortCheckResult empty = CheckOne("", 443);
  EXPECT_FALSE(empty.reachable);
  EXPECT_EQ(DrainConnections(everywhere), 0);
  // The listener does take connections made to it.
  EXPECT_TRUE(CheckOne("127.0.0.1", 443).reachable);
  EXPECT_EQ(DrainConnections(everywhere), 1);
}

TEST_F(PortCheckNetns, SameAddressFormSharesOneAttempt) {
  testing::SetHosts("127.0.0.47 shared.test\n");
  UniqueFd listener = Listen("127.0.0.47", 443);
  PortCheckRunPtr run = StartPortChecks({{"shared.test", 443}, {"shared.test", 80},
                                         {"shared.test", 443}});
  EXPECT_TRUE(AwaitPortCheck(*run, PortTestId{2}).reachable);
  EXPECT_FALSE(AwaitPortCheck(*run, PortTestId{1}).reachable);
  EXPECT_TRUE(AwaitPortCheck(*run, PortTestId{0}).reachable);
  EXPECT_EQ(DrainConnections(listener), 1);
}

TEST_F(PortCheckNetns, LimitEndsSilentLookupsAndAttemptsAndFreesEverything) {
  UniqueFd resolver = testing::SilentResolver();
  testing::AddSilentRoute(kSilent);
  testing::SetHosts("");
  int fds_before = OpenFds();
  Clock::time_point start = Clock::now();
  {
    PortCheckRunPtr run = StartPortChecks({{"quiet.test", 443}, {kSilent, 443}, {"", 443}},
                                          std::chrono::milliseconds(400));
    for (size_t k = 0; k < 3; ++k) {
      PortCheckResult result = AwaitPortCheck(*run, PortTestId{k});
      EXPECT_FALSE(result.reachable) << k;
      EXPECT_NE(result.error, "") << k;
    }
  }
  double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 0.4);
  EXPECT_LT(seconds, 0.4 + testing::Scaled(1.1));
  EXPECT_EQ(OpenFds(), fds_before);
}

// A link-local address is one per link: its zone picks the link, the one the
// logs named, or the test says that this host has no such interface.
TEST_F(PortCheckNetns, ZonedLinkLocalAddresses) {
  testing::AddLoopbackAddress("fe80::1");
  UniqueFd listener = Listen("fe80::1%lo", 443);
  const std::string no_interface = "no such network interface ";
  const struct {
    std::string title, ip;
    int port;
    bool reachable;
    std::string error;  // the attempt's, which -v and the document show
    network::FailureReason reason;
  } cases[] = {
      {"the interface by name", "fe80::1%lo", 443, true, "", network::FailureReason::kNone},
      {"the interface by index", "fe80::1%1", 443, true, "", network::FailureReason::kNone},
      {"the interface, nothing on that port", "fe80::1%lo", 444, false, "connect: connection refused",
       network::FailureReason::kRefused},
      {"no zone: the system cannot tell the link, as before", "fe80::1", 443, false, "connect: invalid argument",
       network::FailureReason::kUnreachable},
      {"a name no interface has", "fe80::1%nosuch0", 443, false, no_interface + "\"nosuch0\"",
       network::FailureReason::kNoInterface},
      {"an index no interface has", "fe80::1%99", 443, false, no_interface + "\"99\"",
       network::FailureReason::kNoInterface},
      {"a name longer than any interface's", "fe80::1%abcdefghijklmnopq", 443, false,
       no_interface + "\"abcdefghijklmnopq\"", network::FailureReason::kNoInterface},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Clock::time_point start = Clock::now();
    PortCheckResult result = CheckOne(c.ip, c.port);
    EXPECT_EQ(result.reachable, c.reachable) << result.error;
    EXPECT_FALSE(result.looked_up) << "a literal with a zone is no name";
    ASSERT_EQ(result.attempts.size(), 1u);
    EXPECT_EQ(AddressPortText(result.attempts[0].address), "[" + c.ip + "]:" + std::to_string(c.port));
    EXPECT_EQ(result.attempts[0].error, c.error);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(network::ReasonOf(c.ip, result), c.reason);
    EXPECT_LT(SecondsSince(start), testing::Scaled(1.0));
  }
  EXPECT_EQ(DrainConnections(listener), 2);
}

}  // namespace
}  // namespace qv::net
