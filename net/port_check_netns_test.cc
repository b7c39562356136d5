// The connection engine against listeners of the test's own, inside a private
// network namespace: lookups, address spreading, the limit, shared attempts.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/happy_eyeballs.h"
#include "net/port_check.h"
#include "network/failure_reason.h"
#include "testing/dns_server.h"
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

// qv stopped from its start until past the limit (a paused VM, a CPU taken by
// others) is this thread sleeping without driving the loop. What came before
// the limit is the answer, whenever qv sees it, and it is stamped within the
// limit; nothing starts late; what never answered still times out.
TEST_F(PortCheckNetns, APauseTakesWhatCameBeforeTheLimit) {
  using Kind = AttemptOutcome::Kind;
  const std::string open = "127.0.0.91";  // listened on at 443 alone
  const std::string dns_ip = "127.0.0.53";
  testing::AddSilentRoute(kSilent);
  testing::SetHosts("");
  testing::SetResolvConf("nameserver " + dns_ip + "\n");
  testing::DnsServerPtr dns = testing::StartDnsServer(
      dns_ip, {{"answered.test", {open}},
               {"dropped.test", {open}, testing::DnsReply::kDrop, testing::DnsReply::kDrop}});
  UniqueFd listener = Listen(open, 443);
  const struct {
    std::string title, ip;
    int port;
    bool reachable;
    std::string error, lookup_error;
    std::vector<Kind> attempts;
  } cases[] = {
      {"connected", open, 443, true, "", "", {Kind::kConnected}},
      {"refused", open, 444, false, "connect: connection refused", "", {Kind::kFailed}},
      {"no answer", kSilent, 443, false, "i/o timeout", "", {Kind::kTimedOut}},
      {"name answered: too late to connect", "answered.test", 443, false, "i/o timeout", "", {}},
      {"name unknown", "unknown.test", 443, false, "lookup: no such host", "no such host", {}},
      {"name never answered", "dropped.test", 443, false, "i/o timeout", "i/o timeout", {}},
  };
  const std::chrono::milliseconds limit(static_cast<int>(500 * testing::TimeScale()));
  for (const auto& [resolver, getent] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"getent", kGetentPaths}, {"c-ares", {"/nonexistent/getent"}}}) {
    SCOPED_TRACE(resolver);
    std::vector<PortTest> tests;
    for (const auto& c : cases) tests.push_back({c.ip, c.port});
    PortCheckRunPtr run = StartPortChecks(tests, limit, getent);
    // Taken once the run started: past its deadline once limit has gone by.
    const Clock::time_point started = Clock::now();
    std::this_thread::sleep_until(started + limit + std::chrono::milliseconds(200));
    for (size_t k = 0; k < std::size(cases); ++k) {
      SCOPED_TRACE(cases[k].title);
      PortCheckResult result = AwaitPortCheck(*run, PortTestId{k});
      EXPECT_EQ(result.reachable, cases[k].reachable);
      EXPECT_EQ(result.error, cases[k].error);
      EXPECT_EQ(result.lookup_error, cases[k].lookup_error);
      std::vector<Kind> kinds;
      for (const AttemptOutcome& attempt : result.attempts) {
        kinds.push_back(attempt.kind);
        EXPECT_LE(attempt.elapsed, limit);
      }
      EXPECT_EQ(kinds, cases[k].attempts);
      EXPECT_LE(result.elapsed, limit);
    }
    EXPECT_EQ(DrainConnections(listener), 1) << "the answered name was never connected to";
  }
}

// Paused while a name's race waits on its first address, with the next one
// due: at the limit the next never starts, whether the first is still silent
// or was refused meanwhile.
TEST_F(PortCheckNetns, APauseStartsNoAttemptPastTheLimit) {
  testing::SetHosts("::1 next.test\n127.0.0.92 next.test\n");
  // ::1 goes first; it answers at once on 80 only, and drops the attempts
  // on 443 and 444 until the test lets them through or closes.
  UniqueFd quick = Listen("::1", 80);
  UniqueFd silent = testing::ListenBusy("::1", 443);
  UniqueFd closing = testing::ListenBusy("::1", 444);
  std::vector<UniqueFd> next;
  for (int port : {443, 444}) next.push_back(Listen("127.0.0.92", port));
  const std::chrono::milliseconds limit(static_cast<int>(500 * testing::TimeScale()));
  PortCheckRunPtr run = StartPortChecks({{"next.test", 80}, {"next.test", 443}, {"next.test", 444}}, limit);
  const Clock::time_point started = Clock::now();  // no earlier than the run's own start
  // Driven until the lookup is done and the races started.
  ASSERT_TRUE(AwaitPortCheck(*run, PortTestId{0}).reachable);
  // Its attempt sent again after a second finds no listener: refused while paused.
  closing.reset();
  std::this_thread::sleep_until(started + std::max(limit, std::chrono::milliseconds(1500)));
  const struct {
    PortTestId id;
    std::string error;
    AttemptOutcome::Kind kind;
  } cases[] = {
      {PortTestId{1}, "i/o timeout", AttemptOutcome::Kind::kTimedOut},
      {PortTestId{2}, "i/o timeout", AttemptOutcome::Kind::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<size_t>(c.id));
    PortCheckResult result = AwaitPortCheck(*run, c.id);
    EXPECT_FALSE(result.reachable);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.attempts.size(), 1u) << "only ::1 was tried";
    if (!result.attempts.empty()) {
      EXPECT_EQ(result.attempts[0].kind, c.kind) << result.attempts[0].error;
    }
  }
  for (const UniqueFd& listener : next) EXPECT_EQ(DrainConnections(listener), 0);
}

}  // namespace
}  // namespace qv::net
