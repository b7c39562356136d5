#include "net/port_check.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "net/happy_eyeballs.h"
#include "net/resolver.h"
#include "util/eintr.h"
#include "util/error.h"

namespace qv::net {

// One distinct address form of a run.
struct PortAttempt {
  std::string host;
  int port = 0;
  NameLookup* lookup = nullptr;  // the name's lookup, if it needs one
  Race race;
  Clock::time_point ended{};  // when the loop first saw race done
};

struct PortCheckRun {
  Clock::time_point started;
  Clock::time_point deadline;
  std::vector<PortAttempt> attempts;
  std::vector<size_t> slots;  // a requested test's index into attempts
  std::vector<std::string> getent_paths;
  std::deque<NameLookup> lookups;  // one per name; never moves
  // Declared last so that it goes first: dropping it ends pending lookups,
  // which write into the NameLookups above.
  std::unique_ptr<Lookups> resolver;  // opened with the first name
};

void PortCheckRunDrop::operator()(PortCheckRun* run) const { delete run; }

namespace {

NameLookup& LookupFor(PortCheckRun& run, const std::string& name) {
  for (NameLookup& lookup : run.lookups) {
    if (lookup.name == name) return lookup;
  }
  NameLookup& lookup = run.lookups.emplace_back();
  lookup.name = name;
  if (!run.resolver) run.resolver = OpenResolver(run.getent_paths);
  run.resolver->Start(lookup);
  return lookup;
}

void Begin(PortCheckRun& run, PortAttempt& attempt, Clock::time_point now) {
  // An empty name would make "host:port" mean this machine.
  if (attempt.host.empty()) {
    attempt.race.Start({}, attempt.port, now, "empty name");
    return;
  }
  // A literal is used as it is, without a lookup.
  if (std::optional<SocketAddress> literal = ParseAddress(attempt.host)) {
    attempt.race.Start({*literal}, attempt.port, now, "");
    return;
  }
  attempt.lookup = &LookupFor(run, attempt.host);
}

// The limit's word for an answer that did not come in time.
const std::string kNoAnswer = "i/o timeout";

// Starts connecting every attempt whose lookup has ended. Past the limit, only
// those whose lookup answered without an address end so, as before it: a
// connect begun then would be no answer within the limit, and a lookup the
// limit cut off keeps the limit's word.
void StartResolved(PortCheckRun& run, Clock::time_point now, bool past_limit = false) {
  for (PortAttempt& attempt : run.attempts) {
    const NameLookup* lookup = attempt.lookup;
    if (lookup == nullptr || !lookup->done || attempt.race.Started()) continue;
    if (past_limit && (!lookup->addresses.empty() || lookup->error == kNoAnswer)) continue;
    attempt.race.Start(lookup->addresses, attempt.port, now, "lookup: " + lookup->error);
  }
}

// Stamps the attempts that ended since the last look with now.
void MarkEnded(PortCheckRun& run, Clock::time_point now) {
  for (PortAttempt& attempt : run.attempts) {
    if (attempt.race.Done() && attempt.ended == Clock::time_point{}) attempt.ended = now;
  }
}

// Appends the sockets of every attempt in flight to fds; each attempt's part of them.
std::vector<std::pair<size_t, size_t>> AddAttemptFds(const PortCheckRun& run, std::vector<pollfd>& fds) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (const PortAttempt& attempt : run.attempts) {
    size_t begin = fds.size();
    attempt.race.AddFds(fds);
    ranges.emplace_back(begin, fds.size());
  }
  return ranges;
}

// The limit is reached. What came before it counts, however late qv gets to
// see it (a paused VM, a CPU taken by others): lookup answers already waiting,
// and connections made or refused, seen by one poll that does not wait.
// Nothing new starts; whatever has not ended is not reachable. What ends here
// is stamped no later than the limit, the latest it can have come to count.
void Expire(PortCheckRun& run) {
  Clock::time_point at = std::min(Clock::now(), run.deadline);
  if (run.resolver) run.resolver->Cancel();
  StartResolved(run, at, true);
  std::vector<pollfd> fds;
  std::vector<std::pair<size_t, size_t>> ranges = AddAttemptFds(run, fds);
  if (RetryOnEintr([&] { return poll(fds.data(), fds.size(), 0); }) < 0) {
    for (pollfd& fd : fds) fd.revents = 0;
  }
  for (size_t k = 0; k < run.attempts.size(); ++k) {
    auto [begin, end] = ranges[k];
    run.attempts[k].race.Abandon(std::span<const pollfd>(fds).subspan(begin, end - begin), at, kNoAnswer);
  }
  MarkEnded(run, at);
}

// Milliseconds from now to until, rounded up so that poll does not wake early.
int WaitMs(Clock::time_point now, Clock::time_point until) {
  if (until <= now) return 0;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 60000));
}

// One round of the loop: wait for any socket or timer of the run, at most
// until wake_by, then handle it.
void Step(PortCheckRun& run, Clock::time_point wake_by) {
  Clock::time_point now = Clock::now();
  if (now >= run.deadline) {
    Expire(run);
    return;
  }
  std::vector<pollfd> resolver_fds;
  if (run.resolver) run.resolver->AddFds(resolver_fds);
  std::vector<pollfd> fds = resolver_fds;
  std::vector<std::pair<size_t, size_t>> ranges = AddAttemptFds(run, fds);
  Clock::time_point wake = std::min(run.deadline, wake_by);
  for (const PortAttempt& attempt : run.attempts) wake = std::min(wake, attempt.race.NextTimer());
  int wait = WaitMs(now, wake);
  if (run.resolver) {
    wait = std::min(wait, static_cast<int>(run.resolver->Wait(std::chrono::milliseconds(wait)).count()));
  }
  if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) {
    Expire(run);
    return;
  }
  now = Clock::now();
  // Woken past the limit (stopped, or not scheduled, while it waited): what
  // poll saw is Expire's, as handled here it could start a connect too late.
  if (now >= run.deadline) {
    Expire(run);
    return;
  }
  std::copy_n(fds.begin(), resolver_fds.size(), resolver_fds.begin());
  if (run.resolver) run.resolver->Process(resolver_fds);
  for (size_t k = 0; k < run.attempts.size(); ++k) {
    auto [begin, end] = ranges[k];
    run.attempts[k].race.Process(std::span<const pollfd>(fds).subspan(begin, end - begin), now);
  }
  StartResolved(run, now);
  MarkEnded(run, now);
}

}  // namespace

PortCheckRunPtr StartPortChecks(const std::vector<PortTest>& tests, std::chrono::milliseconds limit,
                                const std::vector<std::string>& getent_paths) {
  PortCheckRunPtr run(new PortCheckRun);
  Clock::time_point now = Clock::now();
  run->started = now;
  run->deadline = now + limit;
  run->getent_paths = getent_paths;
  for (const PortTest& test : tests) {
    auto same = std::find_if(run->attempts.begin(), run->attempts.end(), [&](const PortAttempt& a) {
      return AddressForm(a.host, a.port) == AddressForm(test.ip, test.port);
    });
    run->slots.push_back(static_cast<size_t>(same - run->attempts.begin()));
    if (same == run->attempts.end()) run->attempts.push_back({test.ip, test.port, nullptr, {}});
  }
  for (PortAttempt& attempt : run->attempts) Begin(*run, attempt, now);
  StartResolved(*run, now);
  MarkEnded(*run, now);
  return run;
}

PortTestId AddPortTest(std::vector<PortTest>& tests, std::string ip, int port) {
  tests.push_back({std::move(ip), port});
  return PortTestId{tests.size() - 1};
}

PortCheckResult AwaitPortCheck(PortCheckRun& run, PortTestId id, const std::function<void()>& tick) {
  const PortAttempt& attempt = run.attempts.at(run.slots.at(static_cast<size_t>(id)));
  while (!attempt.race.Done()) {
    if (!tick) {
      Step(run, Clock::time_point::max());
      continue;
    }
    Step(run, Clock::now() + kTickEvery);
    tick();
  }
  // A connection made is an answer whatever else waited; without one, a lookup
  // or an address that never got its turn leaves the test without an answer.
  std::string shortage = attempt.lookup != nullptr ? attempt.lookup->shortage : "";
  if (shortage.empty()) shortage = attempt.race.Shortage();
  if (!attempt.race.Reachable() && !shortage.empty()) {
    throw InternalError("the test of " + AddressForm(attempt.host, attempt.port) + " could not run: " + shortage);
  }
  PortCheckResult result{attempt.race.Reachable(), attempt.race.Error(), false, "", attempt.race.Outcomes(),
                         attempt.ended - run.started};
  if (const NameLookup* lookup = attempt.lookup) {
    result.looked_up = true;
    // A lookup still pending at the limit was cancelled, and its name never answered.
    if (lookup->addresses.empty()) result.lookup_error = lookup->done ? lookup->error : kNoAnswer;
  }
  return result;
}

size_t PortChecksDone(const PortCheckRun& run) {
  return static_cast<size_t>(std::count_if(run.slots.begin(), run.slots.end(),
                                           [&](size_t slot) { return run.attempts[slot].race.Done(); }));
}

}  // namespace qv::net
