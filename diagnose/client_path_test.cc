// Tests: which endpoints the client reaches through its proxy, each proxy
// tested once in the run's window and its result given to every endpoint behind
// it, and the notes where the client's proxy is not known or does not parse.
#include "diagnose/client_path.h"

#include <gtest/gtest.h>

#include "testing/fake_prober.h"

namespace qv::diagnose {
namespace {

using namespace std::string_literals;

TEST(ClientPath, EachEndpointItsProxyEachProxyTestedOnce) {
  const net::ProxySettings settings = net::ProxySettingsFromEnviron(
      "HTTPS_PROXY=http://u:p@192.0.2.1:3128\0HTTP_PROXY=http://192.0.2.2:8080\0NO_PROXY=.internal\0"s);
  struct Endpoint {
    std::string host;
    int port;
    std::optional<std::string> proxy;  // AddressForm of the proxy it goes through
  };
  const std::vector<Endpoint> want = {
      {"vlt.example.com", 443, "192.0.2.1:3128"},
      {"depot.example.com", 443, "192.0.2.1:3128"},  // the same proxy: no second test
      {"depot.example.com", 80, "192.0.2.2:8080"},
      {"vlt.internal", 443, std::nullopt},  // NO_PROXY
      {"mqtt.example.com", 1883, std::nullopt},  // no HTTP request
      {"127.0.0.9", 443, std::nullopt},  // loopback, always direct
  };
  std::vector<std::optional<ClientProxy>> proxies(want.size());
  std::vector<ProxiedEndpoint> endpoints;
  for (size_t k = 0; k < want.size(); ++k) endpoints.push_back({want[k].host, want[k].port, &proxies[k]});
  std::vector<net::PortTest> tests = {{"vlt.example.com", 443}};  // the window's other tests come first
  ProxyTests planned = PlanProxyTests(settings, endpoints, tests);
  ASSERT_EQ(tests.size(), 3u);
  EXPECT_EQ(net::AddressForm(tests[1].ip, tests[1].port), "192.0.2.1:3128");
  EXPECT_EQ(net::AddressForm(tests[2].ip, tests[2].port), "192.0.2.2:8080");

  testing::FakeProber fake;
  fake.Connects("192.0.2.2", 8080);
  fake.Refuses("192.0.2.1", 3128);
  std::unique_ptr<network::ProbeRun> run = fake.prober()(tests);
  AwaitProxyTests(planned, *run, {}, endpoints);
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(want[k].host + ":" + std::to_string(want[k].port));
    ASSERT_EQ(proxies[k].has_value(), want[k].proxy.has_value());
    if (!proxies[k]) continue;
    EXPECT_EQ(net::AddressForm(proxies[k]->address.host, proxies[k]->address.port), *want[k].proxy);
    bool refusing = proxies[k]->address.port == 3128;
    EXPECT_EQ(proxies[k]->result.reachable, !refusing);
    EXPECT_EQ(proxies[k]->reason, refusing ? network::FailureReason::kRefused : network::FailureReason::kNone);
  }

  // Settings not known: every endpoint direct, nothing added to the window.
  std::vector<std::optional<ClientProxy>> none(1);
  std::vector<net::PortTest> unchanged;
  EXPECT_TRUE(PlanProxyTests(std::nullopt, {{"vlt.example.com", 443, &none[0]}}, unchanged).proxies.empty());
  EXPECT_TRUE(unchanged.empty());
  EXPECT_FALSE(none[0]);
}

TEST(ClientPath, NotesWhereTheClientsProxyIsNotKnownOrDoesNotParse) {
  net::ProxySettings unparsed;
  unparsed.unparsed = {"HTTPS_PROXY"};
  struct Case {
    const char* title;
    std::optional<check::ClientProcess> client;
    std::vector<NoteKind> notes;
  };
  check::ClientProcess found{"/opt/v/logs", true, check::ProcUnknown::kNone, "812", "root", "vevirorad", "", {}};
  check::ClientProcess read = found, bad = found;
  read.proxy = net::ProxySettings{};
  bad.proxy = unparsed;
  const Case cases[] = {
      {"no client looked for (-l, -t vm)", std::nullopt, {}},
      {"no client found", check::ClientProcess{}, {}},
      {"its environment read", read, {}},
      {"its environment not read", found, {NoteKind::kClientProxyUnknown}},
      {"a variable that does not parse", bad, {NoteKind::kProxyUnparsed}},
  };
  for (const Case& c : cases) {
    check::CheckResult check;
    check.client = c.client;
    EXPECT_EQ(ClientPathNotes(check), c.notes) << c.title;
  }
}

}  // namespace
}  // namespace qv::diagnose
