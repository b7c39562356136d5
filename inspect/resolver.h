// Name lookups through the host's own resolver configuration (hosts file,
// resolv.conf, nsswitch order), driven from the caller's poll loop, no threads.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qv::inspect {

// One socket address as the lookup gave it, ready for connect().
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// One name to resolve; filled in when the lookup ends, whatever the outcome.
struct Lookup {
  std::string name;
  bool done = false;
  std::vector<SocketAddress> addresses;  // port 0; empty when the lookup failed
  std::string error;                     // why there are no addresses
};

struct Resolver;
struct ResolverClose {
  void operator()(Resolver* resolver) const;
};
// Closing cancels what is pending (each such Lookup ends with an error) and
// releases every socket the resolver holds.
using ResolverPtr = std::unique_ptr<Resolver, ResolverClose>;

// A resolver reading the system's configuration now. Never null; when the
// configuration cannot be loaded every lookup ends at once with that error.
ResolverPtr OpenResolver();

// Starts resolving lookup.name to IPv4 and IPv6 stream addresses. lookup must
// stay where it is until it is done; it may be done before this returns.
void StartLookup(Resolver& resolver, Lookup& lookup);

// Appends the sockets the resolver waits on to fds.
void AddResolverFds(Resolver& resolver, std::vector<pollfd>& fds);

// Handles the resolver's entries of fds (as left by poll) and its own retry
// timers; ends lookups whose answer came or whose tries ran out.
void ProcessResolver(Resolver& resolver, const std::vector<pollfd>& fds);

// How long the resolver may sleep before its next retry, at most `limit`.
std::chrono::milliseconds ResolverWait(Resolver& resolver, std::chrono::milliseconds limit);

// Ends every pending lookup with an error ("cancelled").
void CancelLookups(Resolver& resolver);

}  // namespace qv::inspect
