// Bounded TCP reachability tests: every test of a run starts at once and all of
// them are driven together in one poll loop, each ending within its limit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/happy_eyeballs.h"
#include "net/resolver.h"

namespace qv::net {

// The whole time one test may take: name lookup and every connection attempt.
inline constexpr std::chrono::milliseconds kPortCheckLimit{3000};

// One test: a host name or an IP address literal, and a TCP port.
struct PortTest {
  std::string ip;
  int port = 0;
};

// Reachable only when a connection was made and closed without error; error
// says why not. The rest is what the result rests on, for an operator who asks.
struct PortCheckResult {
  bool reachable = false;
  std::string error;
  bool looked_up = false;    // the name went to the resolver: not empty, not a literal
  std::string lookup_error;  // the lookup gave no address: why ("no such host", "i/o timeout")
  std::vector<AttemptOutcome> attempts;  // every address tried, in the order tried
  Clock::duration elapsed{0};  // from the start of the run's tests to this one's end
};

// The tests of one run, driven by AwaitPortCheck; what it holds is this
// piece's alone. Dropping a run cancels what is still pending and closes
// every socket.
struct PortCheckRun;
struct PortCheckRunDrop {
  void operator()(PortCheckRun* run) const;
};
using PortCheckRunPtr = std::unique_ptr<PortCheckRun, PortCheckRunDrop>;

// Starts every test now, each with the same limit. Tests with the same address
// form share one attempt, and tests of one name one lookup. An empty ip is not
// reachable and never connects. Names are looked up by the first of
// getent_paths that exists (tests point it elsewhere), else by c-ares.
PortCheckRunPtr StartPortChecks(const std::vector<PortTest>& tests,
                                std::chrono::milliseconds limit = kPortCheckLimit,
                                const std::vector<std::string>& getent_paths = kGetentPaths);

// Names one test of the list given to StartPortChecks.
enum class PortTestId : size_t {};

// Appends a test of ip and port to tests; its id for AwaitPortCheck.
PortTestId AddPortTest(std::vector<PortTest>& tests, std::string ip, int port);

// How often a waiting caller hears from AwaitPortCheck at the least.
inline constexpr std::chrono::milliseconds kTickEvery{100};

// Drives all tests of run until the test id has ended, and gives its result.
// tick, if set, is called after every round of the loop, at least every
// kTickEvery: a caller shows what the wait has done so far. A test that could
// not run by its limit for want of a descriptor or process of qv's own (its
// lookup never started, or an address never had a socket) has no result:
// InternalError names the test and the shortage.
PortCheckResult AwaitPortCheck(PortCheckRun& run, PortTestId id, const std::function<void()>& tick = {});

// How many of run's tests have ended, of however many it was started with.
size_t PortChecksDone(const PortCheckRun& run);

}  // namespace qv::net
