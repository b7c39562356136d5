#include "net/happy_eyeballs.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <deque>

#include "util/error.h"
#include "util/limits.h"
#include "util/quote.h"

namespace qv::net {
namespace {

int Family(const SocketAddress& address) { return address.storage.ss_family; }

constexpr std::string_view kNoInterface = "no such network interface ";

Dialing SystemDial(const SocketAddress& given) {
  Dialing dialing;
  SocketAddress address = given;
  if (int failed = ApplyZone(address); failed != 0) {
    dialing.error = failed;
    if (failed == ENODEV) dialing.why = NoInterfaceError(address.zone);
    return dialing;
  }
  dialing.fd.reset(socket(Family(address), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!dialing.fd) {
    dialing.error = errno;
  } else if (connect(dialing.fd.get(), reinterpret_cast<const sockaddr*>(&address.storage),
                     address.length) != 0) {
    dialing.error = errno;
  }
  return dialing;
}

// 0 when the attempt on fd connected, else its error number.
int AttemptError(const pollfd& polled) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(polled.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  if (error == 0 && (polled.revents & POLLOUT) == 0) return ECONNABORTED;
  return error;
}

}  // namespace

std::string NoInterfaceError(std::string_view zone) { return std::string(kNoInterface) + Quote(zone); }

bool IsNoInterfaceError(std::string_view error) { return error.starts_with(kNoInterface); }

const Dialer& SystemDialer() {
  static const Dialer system{SystemDial, AttemptError};
  return system;
}

std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses) {
  if (addresses.empty()) return {};
  std::deque<SocketAddress> first, other;
  for (const SocketAddress& address : addresses) {
    (Family(address) == Family(addresses.front()) ? first : other).push_back(address);
  }
  std::vector<SocketAddress> order;
  while (!first.empty() || !other.empty()) {
    for (std::deque<SocketAddress>* queue : {&first, &other}) {
      if (queue->empty()) continue;
      order.push_back(queue->front());
      queue->pop_front();
    }
  }
  return order;
}

void Race::Finish(bool reachable, std::string error, AttemptOutcome::Kind left_behind) {
  for (InFlight& attempt : pending_) outcomes_[attempt.outcome].kind = left_behind;
  pending_.clear();
  done_ = true;
  reachable_ = reachable;
  error_ = std::move(error);
}

// The connection is made: close it at once; only a clean close counts.
void Race::Win(InFlight winner, Clock::time_point now) {
  AttemptOutcome& outcome = outcomes_[winner.outcome];
  outcome.kind = AttemptOutcome::Kind::kConnected;
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - winner.start);
  if (int failed = winner.fd.Close(); failed != 0) {
    outcome.error = "close: " + ErrnoText(failed);
    Finish(false, outcome.error, AttemptOutcome::Kind::kCanceled);
  } else {
    Finish(true, "", AttemptOutcome::Kind::kCanceled);
  }
}

// Starts addresses from next_ until one is in flight or has connected;
// addresses that fail at once are passed over. One that cannot have a socket
// for want of a descriptor (or a local port) waits for it, untried.
void Race::StartNext(Clock::time_point now) {
  while (!done_ && next_ < order_.size()) {
    const SocketAddress& address = order_[next_];
    Dialing dialing = dialer_->dial(address);
    std::string call = dialing.fd ? "connect" : "socket";
    int failed = !dialing.fd || (dialing.error != 0 && dialing.error != EINPROGRESS) ? dialing.error : 0;
    if (IsShortage(failed)) {
      shortage_ = call + ": " + ErrnoText(failed);
      retry_at_ = now + kShortageRetry;
      return;
    }
    shortage_.clear();
    ++next_;
    outcomes_.push_back({address, AttemptOutcome::Kind::kPending, "", {}});
    InFlight attempt{std::move(dialing.fd), outcomes_.size() - 1, now};
    if (failed != 0) {
      AttemptOutcome& outcome = outcomes_.back();
      outcome.kind = AttemptOutcome::Kind::kFailed;
      error_ = outcome.error = dialing.why.empty() ? call + ": " + ErrnoText(failed) : dialing.why;
      continue;
    }
    if (dialing.error == 0) {
      Win(std::move(attempt), now);
      return;
    }
    pending_.push_back(std::move(attempt));
    next_start_ = now + kAttemptDelay;
    return;
  }
  if (!done_ && pending_.empty()) Finish(false, error_, AttemptOutcome::Kind::kCanceled);
}

void Race::Start(const std::vector<SocketAddress>& addresses, int port, Clock::time_point now,
                 const std::string& error) {
  started_ = true;
  order_ = InterleaveFamilies(addresses);
  for (SocketAddress& address : order_) SetPort(address, port);
  error_ = error;
  StartNext(now);
}

void Race::AddFds(std::vector<pollfd>& fds) const {
  for (const InFlight& attempt : pending_) fds.push_back({attempt.fd.get(), POLLOUT, 0});
}

// Takes the outcome poll reported for the attempts in flight; true when the
// latest of them failed.
bool Race::Take(std::span<const pollfd> fds, Clock::time_point now) {
  // fds mirrors pending_ as it was before this call: walk it backwards so
  // that erasing an attempt leaves the earlier indexes valid.
  bool latest_failed = false;
  for (size_t k = fds.size(); k-- > 0;) {
    if (fds[k].revents == 0) continue;
    int error = dialer_->result(fds[k]);
    InFlight attempt = std::move(pending_[k]);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(k));
    if (error == 0) {
      Win(std::move(attempt), now);
      return false;
    }
    AttemptOutcome& outcome = outcomes_[attempt.outcome];
    outcome.kind = AttemptOutcome::Kind::kFailed;
    error_ = outcome.error = "connect: " + ErrnoText(error);
    latest_failed |= k + 1 == fds.size();
  }
  return latest_failed;
}

void Race::Process(std::span<const pollfd> fds, Clock::time_point now) {
  if (!started_ || done_) return;
  bool latest_failed = Take(fds, now);
  if (done_) return;
  if (latest_failed || pending_.empty() || now >= next_start_ || !shortage_.empty()) StartNext(now);
}

Clock::time_point Race::NextTimer() const {
  if (done_ || next_ >= order_.size()) return Clock::time_point::max();
  return shortage_.empty() ? next_start_ : retry_at_;
}

void Race::Abandon(std::span<const pollfd> fds, Clock::time_point now, const std::string& error) {
  if (started_ && !done_) Take(fds, now);
  if (done_) return;
  // Every address tried and each failed: the last failure is the answer.
  // Otherwise an attempt had no answer yet, or an address never had its turn.
  bool all_failed = pending_.empty() && next_ == order_.size() && !outcomes_.empty();
  Finish(false, all_failed ? error_ : error, AttemptOutcome::Kind::kTimedOut);
}

}  // namespace qv::net
