// The one seam through which the network and diagnose actions test connections:
// the product starts them in net's poll loop; a test hands the actions canned results.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "net/port_check.h"

namespace qv::network {

// One run of tests, all started at once. Dropping it ends what is pending.
class ProbeRun {
 public:
  virtual ~ProbeRun() = default;
  // The result of test id once it has ended; tick as for net::AwaitPortCheck.
  virtual net::PortCheckResult Await(net::PortTestId id, const std::function<void()>& tick) = 0;
  // How many of the run's tests have ended.
  virtual size_t Done() const = 0;
};

// Starts every one of tests now; ids are their places in tests (net::AddPortTest).
using Prober = std::function<std::unique_ptr<ProbeRun>(const std::vector<net::PortTest>& tests)>;

// The product's prober: net::StartPortChecks with its limit and lookups.
std::unique_ptr<ProbeRun> StartProbes(const std::vector<net::PortTest>& tests);

}  // namespace qv::network
