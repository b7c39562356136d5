// Connection attempts to the addresses of one name, spread as RFC 8305 does:
// the first to connect wins and is closed at once, the rest are abandoned.
#pragma once

#include <poll.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "net/lookup.h"
#include "util/unique_fd.h"

namespace qv::net {

using Clock = std::chrono::steady_clock;

// The pause before the next address is tried while the previous one is pending.
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// The state of one name's attempts. Done means the outcome below is final and
// no socket is left open.
struct Race {
  bool started = false;
  std::vector<SocketAddress> order;  // in the order they are tried
  size_t next = 0;                   // the first address not tried yet
  std::vector<UniqueFd> pending;      // attempts in flight, oldest first
  Clock::time_point next_start;      // when order[next] starts if nothing fails first
  bool done = false;
  bool reachable = false;
  std::string error;  // why not reachable
};

// addresses reordered to alternate between IPv6 and IPv4, starting with the
// family of the first one; within a family the given order is kept.
std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses);

// Starts trying addresses (their ports set to port) at now. With no address the
// race ends at once, not reachable, with error.
void StartRace(Race& race, const std::vector<SocketAddress>& addresses, int port,
               Clock::time_point now, const std::string& error);

// Appends the sockets of attempts in flight to fds, in race.pending's order.
void AddRaceFds(const Race& race, std::vector<pollfd>& fds);

// Takes the poll outcome of this race's sockets (as AddRaceFds gave them; may
// be empty) and starts the next address when its time has come. A race not
// started yet is left alone.
void ProcessRace(Race& race, std::span<const pollfd> fds, Clock::time_point now);

// When ProcessRace has timed work to do, or Clock::time_point::max().
Clock::time_point NextRaceTimer(const Race& race);

// Ends a race that is not done: closes every attempt, not reachable with error.
void AbandonRace(Race& race, const std::string& error);

}  // namespace qv::net
