// Name lookups by the host's own resolver: `getent ahosts NAME` (glibc's
// getaddrinfo with the host's whole NSS set-up), one child per name, polled.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/lookup.h"

namespace qv::net {

// How much of one lookup's output is read; the rest is drained and dropped.
inline constexpr size_t kGetentOutputCap = 64 * 1024;

// The addresses in getent ahosts output, in its order (the host's preference):
// the first field of each whole line when it is an IPv4 or IPv6 address,
// repeats dropped. Anything else, and a last line without a line feed, is ignored.
std::vector<SocketAddress> ParseAhosts(std::string_view output);

// Lookups run by a getent program. Destroying them kills and reaps every
// getent still running; their NameLookups end with an error.
class GetentLookups : public Lookups {
 public:
  // Start runs getent for lookup.name. Exit status 0 with at least one address
  // gives addresses; 2 (not found) none. A getent that cannot be started for
  // want of a descriptor or process waits, and is started again by Process.
  // Cancel also gives those that never started their shortage.

  // True once a getent has shown it cannot answer these lookups: it could not
  // be started at all, or it ended with status 1 (database or arguments unknown)
  // or printed its usage. Its lookups are not done: Take hands them over.
  virtual bool CannotAnswer() const = 0;

  // Kills and reaps every getent still running, and gives every lookup not done
  // yet, so that other lookups can take them over.
  virtual std::vector<NameLookup*> Take() = 0;
};

// Lookups run by the getent program at path.
std::unique_ptr<GetentLookups> OpenGetentLookups(const std::string& path);

}  // namespace qv::net
