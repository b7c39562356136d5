#include "network/prober.h"

namespace qv::network {
namespace {

class PollLoopRun : public ProbeRun {
 public:
  explicit PollLoopRun(const std::vector<net::PortTest>& tests) : run_(net::StartPortChecks(tests)) {}
  net::PortCheckResult Await(net::PortTestId id, const std::function<void()>& tick) override {
    return net::AwaitPortCheck(*run_, id, tick);
  }
  size_t Done() const override { return net::PortChecksDone(*run_); }

 private:
  net::PortCheckRunPtr run_;
};

}  // namespace

std::unique_ptr<ProbeRun> StartProbes(const std::vector<net::PortTest>& tests) {
  return std::make_unique<PollLoopRun>(tests);
}

}  // namespace qv::network
