#include "net/happy_eyeballs.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "util/error.h"

namespace qv::net {

namespace {

int Family(const SocketAddress& address) { return address.storage.ss_family; }

void Finish(Race& race, bool reachable, std::string error) {
  race.pending.clear();
  race.done = true;
  race.reachable = reachable;
  race.error = std::move(error);
}

// The connection is made: close it at once; only a clean close counts.
void Win(Race& race, UniqueFd winner) {
  if (int failed = winner.Close(); failed != 0) {
    Finish(race, false, "close: " + ErrnoText(failed));
  } else {
    Finish(race, true, "");
  }
}

// Starts addresses from race.next until one is in flight or has connected;
// addresses that fail at once are passed over.
void StartNext(Race& race, Clock::time_point now) {
  while (!race.done && race.next < race.order.size()) {
    const SocketAddress& address = race.order[race.next++];
    UniqueFd fd(socket(Family(address), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
      race.error = "socket: " + ErrnoText(errno);
      continue;
    }
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
      Win(race, std::move(fd));
      return;
    }
    if (errno != EINPROGRESS) {
      race.error = "connect: " + ErrnoText(errno);
      continue;
    }
    race.pending.push_back(std::move(fd));
    race.next_start = now + kAttemptDelay;
    return;
  }
  if (!race.done && race.pending.empty()) Finish(race, false, race.error);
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

void StartRace(Race& race, const std::vector<SocketAddress>& addresses, int port,
               Clock::time_point now, const std::string& error) {
  race.started = true;
  race.order = InterleaveFamilies(addresses);
  for (SocketAddress& address : race.order) SetPort(address, port);
  race.error = error;
  StartNext(race, now);
}

void AddRaceFds(const Race& race, std::vector<pollfd>& fds) {
  for (const UniqueFd& fd : race.pending) fds.push_back({fd.get(), POLLOUT, 0});
}

void ProcessRace(Race& race, std::span<const pollfd> fds, Clock::time_point now) {
  if (!race.started || race.done) return;
  // fds mirrors race.pending as it was before this call: walk it backwards so
  // that erasing an attempt leaves the earlier indexes valid.
  bool latest_failed = false;
  for (size_t k = fds.size(); k-- > 0;) {
    if (fds[k].revents == 0) continue;
    int error = AttemptError(fds[k]);
    UniqueFd attempt = std::move(race.pending[k]);
    race.pending.erase(race.pending.begin() + static_cast<std::ptrdiff_t>(k));
    if (error == 0) {
      Win(race, std::move(attempt));
      return;
    }
    race.error = "connect: " + ErrnoText(error);
    latest_failed |= k + 1 == fds.size();
  }
  if (latest_failed || race.pending.empty() || now >= race.next_start) StartNext(race, now);
}

Clock::time_point NextRaceTimer(const Race& race) {
  if (race.done || race.next >= race.order.size()) return Clock::time_point::max();
  return race.next_start;
}

void AbandonRace(Race& race, const std::string& error) {
  if (!race.done) Finish(race, false, error);
}

}  // namespace qv::net
