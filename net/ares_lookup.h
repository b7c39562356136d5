// Name lookups with c-ares, for hosts without glibc's getent: it reads the hosts
// file and resolv.conf itself, and is driven from the caller's poll loop.
#pragma once

#include <poll.h>

#include <chrono>
#include <memory>
#include <vector>

#include "net/lookup.h"
#include "util/c_handle.h"

namespace qv::net {

struct AresLookups;
void CloseAresLookups(AresLookups* handle);
// Closing cancels what is pending (each such NameLookup ends with an error) and
// releases every socket.
using AresLookupsPtr = CHandle<AresLookups, CloseAresLookups>;

// Reads the system's configuration now. Never null; when the configuration
// cannot be loaded every lookup ends at once with that error.
AresLookupsPtr OpenAresLookups();

// Starts resolving lookup.name to IPv4 and IPv6 stream addresses. lookup must
// stay where it is until it is done; it may be done before this returns.
void StartAresLookup(AresLookups& lookups, NameLookup& lookup);

// Appends the sockets c-ares waits on to fds.
void AddAresFds(AresLookups& lookups, std::vector<pollfd>& fds);

// Handles c-ares' entries of fds (as left by poll) and its retry timers.
void ProcessAres(AresLookups& lookups, const std::vector<pollfd>& fds);

// How long c-ares may sleep before its next retry, at most limit.
std::chrono::milliseconds AresWait(AresLookups& lookups, std::chrono::milliseconds limit);

// Ends every pending lookup with an error.
void CancelAresLookups(AresLookups& lookups);

}  // namespace qv::net
