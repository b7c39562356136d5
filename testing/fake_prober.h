// A prober for in-process tests of the network and diagnose actions: canned
// results by address, no network, and every test the actions started, kept.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/port_check.h"
#include "network/prober.h"

namespace qv::testing {

// A refusal, as the poll loop gives one: the address answered with a reset.
inline net::PortCheckResult Refused() {
  net::PortCheckResult result;
  result.error = "connect: connection refused";
  net::AttemptOutcome attempt;
  attempt.kind = net::AttemptOutcome::Kind::kFailed;
  attempt.error = result.error;
  result.attempts.push_back(attempt);
  return result;
}

struct FakeProber {
  // By net::AddressForm of a test; a test not here times out (no attempt
  // before the limit), as one to a silent address does.
  std::map<std::string, net::PortCheckResult> results;
  // Each run the actions started, its tests in order.
  std::vector<std::vector<net::PortTest>> runs;

  void Connects(const std::string& ip, int port) { results[net::AddressForm(ip, port)].reachable = true; }
  void Refuses(const std::string& ip, int port) { results[net::AddressForm(ip, port)] = Refused(); }

  network::Prober prober() {
    return [this](const std::vector<net::PortTest>& tests) -> std::unique_ptr<network::ProbeRun> {
      runs.push_back(tests);
      return std::make_unique<Run>(*this, tests);
    };
  }

 private:
  // Every test ends at once.
  class Run : public network::ProbeRun {
   public:
    Run(const FakeProber& fake, const std::vector<net::PortTest>& tests) {
      for (const net::PortTest& test : tests) {
        auto found = fake.results.find(net::AddressForm(test.ip, test.port));
        results_.push_back(found == fake.results.end() || test.ip.empty() ? net::PortCheckResult{} : found->second);
      }
    }
    net::PortCheckResult Await(net::PortTestId id, const std::function<void()>&) override {
      return results_.at(static_cast<size_t>(id));
    }
    size_t Done() const override { return results_.size(); }

   private:
    std::vector<net::PortCheckResult> results_;
  };
};

}  // namespace qv::testing
