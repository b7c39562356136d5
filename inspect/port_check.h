// Bounded TCP reachability tests: every test of a run starts at once and all of
// them are driven together in one poll loop, each ending within its limit.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/resolver.h"

namespace qv::inspect {

// The whole time one test may take: name lookup and every connection attempt.
inline constexpr std::chrono::milliseconds kPortCheckLimit{3000};

// One test: a host name or an IP address literal, and a TCP port.
struct PortTest {
  std::string ip;
  int port = 0;
};

// Reachable only when a connection was made and closed without error; error
// says why not (no caller prints it).
struct PortCheckResult {
  bool reachable = false;
  std::string error;
};

// "ip:port", with ip in square brackets when it contains a colon.
std::string addressForm(std::string_view ip, int port);

struct PortCheckRun;
struct PortCheckRunEnd {
  void operator()(PortCheckRun* run) const;
};
// Dropping a run cancels what is still pending and closes every socket.
using PortCheckRunPtr = std::unique_ptr<PortCheckRun, PortCheckRunEnd>;

// Starts every test now, each with the same limit. Tests with the same address
// form share one attempt, and tests of one name one lookup. An empty ip is not
// reachable and never connects. Names are looked up by the first of
// getent_paths that exists (tests point it elsewhere), else by c-ares.
PortCheckRunPtr StartPortChecks(const std::vector<PortTest>& tests,
                                std::chrono::milliseconds limit = kPortCheckLimit,
                                const std::vector<std::string>& getent_paths = kGetentPaths);

// Drives all tests of run until tests[index] has ended, and gives its result.
PortCheckResult AwaitPortCheck(PortCheckRun& run, size_t index);

// One test on its own, with the standard limit.
PortCheckResult portCheck(std::string_view ip, int port);

}  // namespace qv::inspect
