#include "diagnose/endpoint_plan.h"

#include <algorithm>
#include <utility>

#include "net/lookup.h"
#include "network/ports.h"

namespace qv::diagnose {
namespace {

using check::EndpointRole;

// A lookup names no port: the port the group the tables place the host in
// serves, else the one every group serves. Only its lookup is asked of it.
int LookupPort(const HostPlace& place, const SourceType& source_type) {
  if (!place.group) return network::kHttps;
  switch (*place.group) {
    case network::EndpointGroup::kMessaging: return network::MessagingPort(source_type);
    case network::EndpointGroup::kDatabaseControl: return network::kTandem;
    case network::EndpointGroup::kControlApi:
    case network::EndpointGroup::kData: break;
  }
  return network::kHttps;
}

bool IsAddress(const std::string& host) { return net::ParseAddress(host).has_value(); }

bool Target(const ProbedEndpoint& endpoint) { return endpoint.named.role == EndpointRole::kTarget; }

using Key = std::pair<std::string, int>;

Key KeyOf(const ProbedEndpoint& endpoint) { return {endpoint.named.host, endpoint.port}; }

}  // namespace

std::vector<ProbedEndpoint> EndpointsOf(const check::Evidence& evidence, const network::EndpointTables& tables,
                                        const SourceType& source_type) {
  const std::vector<check::NamedEndpoint>& kept = evidence.endpoints.kept;
  std::vector<ProbedEndpoint> endpoints;
  for (const check::NamedEndpoint& named : kept) {
    if (named.port == 0) {
      // The same name with a port: one endpoint, whose test looks it up first.
      auto ported = std::find_if(kept.begin(), kept.end(), [&](const check::NamedEndpoint& other) {
        return other.port != 0 && other.host == named.host;
      });
      if (ported != kept.end()) continue;
      // A name looked up on two resolvers is still one name.
      if (std::any_of(endpoints.begin(), endpoints.end(),
                      [&](const ProbedEndpoint& e) { return e.lookup && e.named.host == named.host; })) {
        continue;
      }
    }
    ProbedEndpoint endpoint;
    endpoint.named = named;
    endpoint.place = PlaceOf(tables, named.host);
    endpoint.lookup = named.port == 0;
    endpoint.port = endpoint.lookup ? LookupPort(endpoint.place, source_type) : named.port;
    if (!endpoint.lookup && endpoint.named.resolver.empty()) {
      // Keep the resolver its lookup named, for -v and -json.
      auto lookup = std::find_if(kept.begin(), kept.end(), [&](const check::NamedEndpoint& other) {
        return other.port == 0 && other.host == named.host && !other.resolver.empty();
      });
      if (lookup != kept.end()) endpoint.named.resolver = lookup->resolver;
    }
    endpoints.push_back(std::move(endpoint));
  }
  std::stable_partition(endpoints.begin(), endpoints.end(), Target);
  return endpoints;
}

void ChooseProbes(std::vector<Problem>& problems, const std::optional<std::string>& region) {
  std::vector<Key> chosen;
  auto probe = [&](ProbedEndpoint& endpoint) {
    endpoint.probed = true;
    Key key = KeyOf(endpoint);
    if (std::find(chosen.begin(), chosen.end(), key) == chosen.end()) chosen.push_back(std::move(key));
  };
  auto each_target = [&](auto&& take) {
    for (Problem& problem : problems) {
      for (ProbedEndpoint& endpoint : problem.endpoints) {
        if (Target(endpoint)) take(problem, endpoint);
      }
    }
  };
  // What the tables name, or place in the region tested, is what the client dials.
  each_target([&](Problem&, ProbedEndpoint& endpoint) {
    if (endpoint.place.group || (region && endpoint.place.region == region)) probe(endpoint);
  });
  // Every network problem one test: its first name, else its first address.
  for (Problem& problem : problems) {
    std::vector<ProbedEndpoint>& endpoints = problem.endpoints;
    if (std::any_of(endpoints.begin(), endpoints.end(), [](const ProbedEndpoint& e) { return e.probed; })) continue;
    auto first = std::find_if(endpoints.begin(), endpoints.end(),
                              [](const ProbedEndpoint& e) { return Target(e) && !IsAddress(e.named.host); });
    if (first == endpoints.end()) first = std::find_if(endpoints.begin(), endpoints.end(), Target);
    if (first != endpoints.end()) probe(*first);
  }
  // Then what the limit leaves room for: names before addresses.
  for (bool addresses : {false, true}) {
    each_target([&](Problem&, ProbedEndpoint& endpoint) {
      if (endpoint.probed || IsAddress(endpoint.named.host) != addresses) return;
      bool known = std::find(chosen.begin(), chosen.end(), KeyOf(endpoint)) != chosen.end();
      if (known || chosen.size() < kMaxProbedEndpoints) probe(endpoint);
    });
  }
}

bool FailsNow(const ProbedEndpoint& endpoint) {
  if (!endpoint.probed || endpoint.result.reachable) return false;
  bool resolves = endpoint.result.looked_up && endpoint.result.lookup_error.empty();
  return !(endpoint.lookup && resolves);
}

}  // namespace qv::diagnose
