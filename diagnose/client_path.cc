/*
 * Planning and awaiting are two passes around the start of the probe run: the first adds proxy
 * tests to the caller's list, the second collects them by id and copies each outcome to the
 * endpoints behind that proxy. Both write through the endpoints' pointers, so what these point to
 * must stay in place between the calls. The notes depend on the check's client process alone.
 */
#include "diagnose/client_path.h"

#include <algorithm>

#include "network/ports.h"

namespace qv::diagnose {

std::string_view RequestScheme(int port) {
  if (port == network::kHttps) return "https";
  if (port == network::kHttp) return "http";
  return {};
}

ProxyTests PlanProxyTests(const std::optional<net::ProxySettings>& settings,
                          const std::vector<ProxiedEndpoint>& endpoints, std::vector<net::PortTest>& tests) {
  ProxyTests planned;
  if (!settings) return planned;
  for (const ProxiedEndpoint& endpoint : endpoints) {
    std::optional<net::ProxyAddress> proxy =
        net::ProxyFor(*settings, RequestScheme(endpoint.port), endpoint.host, endpoint.port);
    // The caller's optional is left untouched here, so it must start empty to read as direct.
    if (!proxy) continue;
    *endpoint.proxy = ClientProxy{*proxy, {}, {}};
    auto same = [&](const ClientProxy& p) { return p.address.host == proxy->host && p.address.port == proxy->port; };
    if (std::none_of(planned.proxies.begin(), planned.proxies.end(), same)) {
      planned.ids.push_back(net::AddPortTest(tests, proxy->host, proxy->port));
      planned.proxies.push_back(ClientProxy{*proxy, {}, {}});
    }
  }
  return planned;
}

void AwaitProxyTests(ProxyTests& planned, network::ProbeRun& run, const std::function<void()>& tick,
                     const std::vector<ProxiedEndpoint>& endpoints) {
  for (size_t k = 0; k < planned.proxies.size(); ++k) {
    ClientProxy& proxy = planned.proxies[k];
    proxy.result = run.Await(planned.ids[k], tick);
    proxy.reason = network::ReasonOf(proxy.address.host, proxy.result);
  }
  for (const ProxiedEndpoint& endpoint : endpoints) {
    // A direct endpoint has no ClientProxy to dereference below.
    if (!*endpoint.proxy) continue;
    for (const ClientProxy& proxy : planned.proxies) {
      const net::ProxyAddress& address = (*endpoint.proxy)->address;
      if (proxy.address.host == address.host && proxy.address.port == address.port) {
        (*endpoint.proxy)->result = proxy.result;
        (*endpoint.proxy)->reason = proxy.reason;
      }
    }
  }
}

std::vector<NoteKind> ClientPathNotes(const check::CheckResult& check) {
  if (!check.client || check.client->agent_path.empty()) return {};
  // Must precede the unparsed check, which dereferences these settings.
  if (!check.client->proxy) return {NoteKind::kClientProxyUnknown};
  if (!check.client->proxy->unparsed.empty()) return {NoteKind::kProxyUnparsed};
  return {};
}

}  // namespace qv::diagnose
