// Connection attempts to the addresses of one name, spread as RFC 8305 does:
// the first to connect wins and is closed at once, the rest are abandoned.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/lookup.h"
#include "util/unique_fd.h"

namespace qv::net {

using Clock = std::chrono::steady_clock;

// The pause before the next address is tried while the previous one is pending.
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// What became of one address that was tried.
struct AttemptOutcome {
  enum class Kind {
    kPending,    // still in flight
    kConnected,  // connected and closed at once
    kFailed,     // the system said why: error
    kTimedOut,   // still in flight when the limit came
    kCanceled,   // still in flight when another address won
  };
  SocketAddress address;  // with its port
  Kind kind = Kind::kPending;
  std::string error;                     // kFailed: "connect: connection refused"; kConnected: a failed close
  std::chrono::milliseconds elapsed{0};  // kConnected: from its start to the connection
};

// A connection attempt as dialled: its socket and where its connect stands.
struct Dialing {
  UniqueFd fd;    // empty when no socket could be made
  int error = 0;  // 0: connected at once; EINPROGRESS: pending; else why it failed
  // Why it failed before any socket, where the address itself says why
  // (NoInterfaceError); empty for a failed call, told by error alone.
  std::string why;
};

// The error of an attempt whose address's zone no interface of this host has:
// `no such network interface "eth9"`. Connecting without the scope would fail
// as no route, or reach a host of that address on another link.
std::string NoInterfaceError(std::string_view zone);
bool IsNoInterfaceError(std::string_view error);

// How a race reaches the network. The system's makes non-blocking TCP sockets;
// a test stands in its own to drive a race through made-up events and times.
struct Dialer {
  // Makes a socket for address and starts connecting it.
  std::function<Dialing(const SocketAddress& address)> dial;
  // For an attempt poll reported on (revents set): 0 once connected, else why not.
  std::function<int(const pollfd& polled)> result;
};

// Non-blocking TCP sockets of this host, their outcome read with SO_ERROR; an
// address's zone is applied as it is dialled.
const Dialer& SystemDialer();

// addresses reordered to alternate between IPv6 and IPv4, starting with the
// family of the first one; within a family the given order is kept.
std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses);

// The attempts for one name and port. Driven by the caller's poll loop: Start,
// then AddFds / Process / NextTimer each round until Done. Once done, no
// socket is left open and the outcome is final.
class Race {
 public:
  Race() : Race(SystemDialer()) {}
  // dialer must outlive the race.
  explicit Race(const Dialer& dialer) : dialer_(&dialer) {}

  // Starts trying addresses (their ports set to port) at now. With no address
  // the race ends at once, not reachable, with error.
  void Start(const std::vector<SocketAddress>& addresses, int port, Clock::time_point now,
             const std::string& error);

  // Appends the sockets of the attempts in flight to fds.
  void AddFds(std::vector<pollfd>& fds) const;

  // Takes the poll outcome of this race's sockets (as AddFds gave them; may be
  // empty) and starts the next address when its time has come. A race not
  // started yet is left alone.
  void Process(std::span<const pollfd> fds, Clock::time_point now);

  // When Process has timed work to do, or Clock::time_point::max().
  Clock::time_point NextTimer() const;

  // Ends a race that is not done, at the limit. What poll reported on its
  // sockets (fds as AddFds gave them, at now) is taken first: a connection
  // made counts, however late it is seen; a failure is the answer when no
  // address is left untried. No further address starts: a connect begun past
  // the limit is no answer within it. Every attempt still in flight times out
  // and is closed; then not reachable with error.
  void Abandon(std::span<const pollfd> fds, Clock::time_point now, const std::string& error);

  // Why an address was still waiting for a socket when the race ended, not
  // reachable: then its outcome is no answer about the host. Empty otherwise.
  const std::string& Shortage() const { return shortage_; }

  bool Started() const { return started_; }
  bool Done() const { return done_; }
  bool Reachable() const { return reachable_; }
  const std::string& Error() const { return error_; }  // why not reachable
  // Every address tried, in the order tried; none that was never tried.
  const std::vector<AttemptOutcome>& Outcomes() const { return outcomes_; }

 private:
  struct InFlight {
    UniqueFd fd;
    size_t outcome;  // its entry in outcomes_
    Clock::time_point start;
  };

  bool Take(std::span<const pollfd> fds, Clock::time_point now);
  void StartNext(Clock::time_point now);
  void Win(InFlight winner, Clock::time_point now);
  void Finish(bool reachable, std::string error, AttemptOutcome::Kind left_behind);

  const Dialer* dialer_;
  bool started_ = false;
  bool done_ = false;
  bool reachable_ = false;
  std::string error_;
  std::vector<SocketAddress> order_;  // in the order they are tried
  size_t next_ = 0;                   // the first address not tried yet
  std::vector<InFlight> pending_;     // oldest first
  Clock::time_point next_start_;      // when order_[next_] starts if nothing fails first
  std::string shortage_;              // why order_[next_] waits for a descriptor, if it does
  Clock::time_point retry_at_;        // when it tries again unless something ends first
  std::vector<AttemptOutcome> outcomes_;
};

}  // namespace qv::net
