// Name lookups through the host's own resolver: glibc's getent where the host
// has it, else c-ares reading the same files; driven from the caller's poll loop.
#pragma once

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/lookup.h"
#include "util/c_handle.h"

namespace qv::net {

// Where getent is looked for, in this order; never on the search path.
inline const std::vector<std::string> kGetentPaths = {"/usr/bin/getent", "/bin/getent"};

struct Resolver;
void CloseResolver(Resolver* handle);
// Closing cancels what is pending (each such NameLookup ends with an error) and
// releases every process and socket the resolver holds.
using ResolverPtr = CHandle<Resolver, CloseResolver>;

// A resolver that runs the first of getent_paths that is an executable file,
// or c-ares when none is, or once that getent shows it cannot answer (it
// does not run, or knows no ahosts). Never null.
ResolverPtr OpenResolver(const std::vector<std::string>& getent_paths = kGetentPaths);

// Starts resolving lookup.name to IPv4 and IPv6 stream addresses, in the
// order they are best tried. lookup must stay where it is until it is done;
// it may be done before this returns.
void StartLookup(Resolver& resolver, NameLookup& lookup);

// Appends the descriptors the resolver waits on to fds.
void AddResolverFds(Resolver& resolver, std::vector<pollfd>& fds);

// Handles the resolver's entries of fds (as left by poll) and its own timers;
// ends the lookups whose answer came or whose tries ran out.
void ProcessResolver(Resolver& resolver, const std::vector<pollfd>& fds);

// How long the resolver may sleep before its next timer, at most `limit`.
std::chrono::milliseconds ResolverWait(Resolver& resolver, std::chrono::milliseconds limit);

// Ends every pending lookup with the error "i/o timeout": its answer did not come in time.
void CancelLookups(Resolver& resolver);

}  // namespace qv::net
