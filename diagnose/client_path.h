// The client's own path to an endpoint: the proxy its environment sends a
// request through, as Go's rules choose it, and that proxy's test in the run's one window.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "common/note_kind.h"
#include "net/port_check.h"
#include "net/proxy_rules.h"
#include "network/failure_reason.h"
#include "network/prober.h"

namespace qv::diagnose {

// A proxy the client goes through, and what a direct test of it gave now.
struct ClientProxy {
  net::ProxyAddress address;  // never its credentials: they were dropped as it was read
  net::PortCheckResult result;
  network::FailureReason reason = network::FailureReason::kNone;
};

// The scheme of the client's requests to port: "https" on 443, "http" on 80;
// empty on any other, where it dials for itself and no HTTP proxy stands in between.
std::string_view RequestScheme(int port);

// The proxies a run tests: each distinct one once, with its test's id.
struct ProxyTests {
  std::vector<ClientProxy> proxies;
  std::vector<net::PortTestId> ids;
};

// One endpoint the client would reach through a proxy: where it is, for the tests to fill in.
struct ProxiedEndpoint {
  std::string_view host;
  int port = 0;
  std::optional<ClientProxy>* proxy;
};

// Gives each endpoint the proxy settings send it through (none: direct) and
// adds a test of each distinct proxy to tests, so that they run in the window
// of the others.
ProxyTests PlanProxyTests(const std::optional<net::ProxySettings>& settings,
                          const std::vector<ProxiedEndpoint>& endpoints, std::vector<net::PortTest>& tests);

// Awaits the proxies' tests in run (tick as for ProbeRun::Await) and gives
// each endpoint its proxy's result and reason.
void AwaitProxyTests(ProxyTests& planned, network::ProbeRun& run, const std::function<void()>& tick,
                     const std::vector<ProxiedEndpoint>& endpoints);

// The notes the client's path calls for: its proxy settings not known (the
// client's environ cannot be read, or the process is not trusted), or a proxy
// variable that does not parse. None where no client process was looked for.
std::vector<NoteKind> ClientPathNotes(const check::CheckResult& check);

}  // namespace qv::diagnose
