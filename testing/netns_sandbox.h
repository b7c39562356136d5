// A private network and mount namespace for tests that open connections: only
// loopback exists, and /etc/hosts, resolv.conf and nsswitch.conf are the test's.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "util/unique_fd.h"

namespace qv::testing {

// The outcome of entering the sandbox; both texts empty when it is ready.
struct SandboxState {
  std::string skip;   // no namespace can be made here at all
  std::string error;  // a namespace was made but could not be set up
};

// Enters a fresh sandbox: a new network namespace with only loopback, up; the
// resolver pointed at 127.0.0.1 and the lookup order "files dns", the host's
// resolver daemons out of reach. The first call also makes the mount namespace
// (and a user namespace when not root) that every later one shares.
const SandboxState& EnterSandbox();

// A test that runs inside a sandbox of its own, so that nothing an earlier test
// added (addresses, routes, listeners) is left. Where no namespace can be made
// it skips, or fails where the environment variable CI is set.
// Each starts with the hosts file, resolv.conf and nsswitch.conf above.
class NetnsTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// Whether a test that cannot make what it needs here must fail rather than
// skip: where the environment variable CI is set, so that a green run means tested.
bool SandboxRequired();

// True where this process runs in a user namespace of its own (an ordinary
// user's sandbox): its root can make no device and become no other user, so
// what needs the host's root skips there, even where CI is set.
bool InUserNamespace();

// Replace the sandbox's /etc/hosts, /etc/resolv.conf and /etc/nsswitch.conf.
// Each throws outside a ready sandbox.
void SetHosts(const std::string& content);
void SetResolvConf(const std::string& content);
void SetNsswitch(const std::string& content);

// Adds address (IPv4 or IPv6, host route) to the loopback interface; already
// there is fine.
void AddLoopbackAddress(const std::string& address);

// Sends traffic for address (IPv4, may be in 127.0.0.0/8) into loopback where
// nothing answers it: every connection attempt to it hangs until given up.
void AddSilentRoute(const std::string& address);

// Covers the directory dir with an empty one (a tmpfs, in memory) for the rest
// of this process and its children; what was there stays hidden, but for the
// checkout, the build and the qv under test, bound back at their places where
// they lie under dir (a checkout in /tmp).
void CoverWithEmptyDir(const std::string& dir);

// A TCP socket listening on ip ("::" or "0.0.0.0" for every address, a zone
// for a link-local one: "fe80::1%lo") and port.
// The kernel completes connections into the backlog; nothing accepts them.
UniqueFd Listen(const std::string& ip, int port);

// A listener on ip and port whose backlog is full: the kernel drops every
// connection attempt to it, unanswered (the client sends it again after a
// second, then after three), until DrainConnections makes room for one.
UniqueFd ListenBusy(const std::string& ip, int port);

// Takes every completed connection off listener's backlog and counts them.
int DrainConnections(const UniqueFd& listener);

// True when a plain blocking connect to ip:port succeeds within a second.
bool Connects(const std::string& ip, int port);

// A DNS server on ip:53 that takes queries and never answers.
UniqueFd SilentResolver(const std::string& ip = "127.0.0.1");

}  // namespace qv::testing
