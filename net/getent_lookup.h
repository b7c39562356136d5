// Name lookups by the host's own resolver: `getent ahosts NAME` (glibc's
// getaddrinfo with the host's whole NSS set-up), one child per name, polled.
#pragma once

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/lookup.h"
#include "util/c_handle.h"

namespace qv::net {

// How much of one lookup's output is read; the rest is drained and dropped.
inline constexpr size_t kGetentOutputCap = 64 * 1024;

// The addresses in getent ahosts output, in its order (the host's preference):
// the first field of each whole line when it is an IPv4 or IPv6 address,
// repeats dropped. Anything else, and a last line without a line feed, is ignored.
std::vector<SocketAddress> ParseAhosts(std::string_view output);

struct GetentLookups;
void CloseGetentLookups(GetentLookups* handle);
// Closing kills and reaps every getent still running; their Lookups end with an error.
using GetentLookupsPtr = CHandle<GetentLookups, CloseGetentLookups>;

// Lookups run by the getent program at path.
GetentLookupsPtr OpenGetentLookups(const std::string& path);

// Starts getent for lookup.name. lookup must stay where it is until it is
// done. Exit status 0 with at least one address gives addresses; 2 (not
// found) none. A getent that cannot be started for want of a descriptor or
// process waits, and is started again by ProcessGetent.
void StartGetentLookup(GetentLookups& lookups, NameLookup& lookup);

// True once a getent has shown it cannot answer these lookups: it could not
// be started at all, or it ended with status 1 (database or arguments unknown)
// or printed its usage. Its lookups are not done: TakeGetentLookups hands them over.
bool GetentCannotAnswer(const GetentLookups& lookups);

// Kills and reaps every getent still running, and gives every lookup not done
// yet, so that another resolver can take them over.
std::vector<NameLookup*> TakeGetentLookups(GetentLookups& lookups);

// Appends to fds the output pipes of the running lookups, and the exit
// descriptors of those whose output has ended.
void AddGetentFds(GetentLookups& lookups, std::vector<pollfd>& fds);

// Reads the pipes poll found ready in fds, ends the lookups whose getent
// has finished its output and exited, and starts those that wait.
void ProcessGetent(GetentLookups& lookups, const std::vector<pollfd>& fds);

// How long the caller may sleep before ProcessGetent must look again, at most limit.
std::chrono::milliseconds GetentWait(GetentLookups& lookups, std::chrono::milliseconds limit);

// Kills and reaps every getent still running; their Lookups end with an error,
// and those that never started also with their shortage.
void CancelGetentLookups(GetentLookups& lookups);

}  // namespace qv::net
