// The order in which a name's addresses are tried, and the race over them
// driven by made-up poll events and times instead of a network.
#include "net/happy_eyeballs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <span>

#include "testing/address_text.h"

namespace qv::net {
namespace {

TEST(InterleaveFamilies, AlternatesFromTheFirstFamilyKeepingEachFamilysOrder) {
  const struct {
    std::vector<std::string> given, tried;
  } cases[] = {
      {{}, {}},
      {{"127.0.0.1"}, {"127.0.0.1"}},
      {{"::1", "::2", "10.0.0.1", "10.0.0.2"}, {"::1", "10.0.0.1", "::2", "10.0.0.2"}},
      {{"10.0.0.1", "::1", "::2", "::3"}, {"10.0.0.1", "::1", "::2", "::3"}},
      {{"10.0.0.2", "10.0.0.1", "::1"}, {"10.0.0.2", "::1", "10.0.0.1"}},
  };
  for (const auto& c : cases) {
    std::vector<SocketAddress> given;
    for (const std::string& ip : c.given) given.push_back(ParseAddress(ip).value());
    EXPECT_EQ(testing::AddressTexts(InterleaveFamilies(given)), c.tried);
  }
}

// The network as a script says: every address dialled is pending unless it is
// listed in at_dial; an event says how a pending one ended.
class ScriptedNetwork {
 public:
  explicit ScriptedNetwork(std::map<std::string, int> at_dial) : at_dial_(std::move(at_dial)) {}

  const Dialer& dialer() const { return dialer_; }

  // The result poll reports for address next, in the form Process reads.
  void Answer(const std::string& address, int error) { answers_[address] = error; }

  // The address of an attempt's socket.
  std::string AddressOf(int fd) const { return dialled_.at(fd); }

 private:
  Dialing Dial(const SocketAddress& address) {
    std::string text = AddressText(address);
    // A descriptor of its own, so that the race can own and close it.
    Dialing dialing{UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC)), EINPROGRESS, ""};
    if (auto fixed = at_dial_.find(text); fixed != at_dial_.end()) dialing.error = fixed->second;
    dialled_[dialing.fd.get()] = text;
    return dialing;
  }

  int Result(const pollfd& polled) const { return answers_.at(dialled_.at(polled.fd)); }

  std::map<std::string, int> at_dial_;
  std::map<int, std::string> dialled_;   // by descriptor: the latest address dialled on it
  std::map<std::string, int> answers_;
  Dialer dialer_{[this](const SocketAddress& a) { return Dial(a); },
                 [this](const pollfd& p) { return Result(p); }};
};

constexpr int kNone = -1;  // no timer

// One poll round, at milliseconds from the start: the attempts that ended and
// how (0: connected, else the errno), or the limit; then what is in flight and
// when the next address is due.
struct Round {
  int at;
  std::map<std::string, int> ended;
  std::vector<std::string> in_flight;
  int timer = kNone;
  bool limit = false;
};

struct Outcome {
  std::string address;
  AttemptOutcome::Kind kind;
  std::string error;
  int elapsed = 0;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.address << " kind " << static_cast<int>(o.kind) << " '" << o.error << "' " << o.elapsed
             << " ms";
}

struct RaceCase {
  std::string title;
  std::vector<std::string> addresses;
  std::map<std::string, int> at_dial;  // connect's own answer, for the addresses that get one
  std::vector<std::string> in_flight;  // after the start
  int timer;                           // after the start
  std::vector<Round> rounds;
  bool reachable;
  std::string error;
  std::vector<Outcome> outcomes;
};

using Kind = AttemptOutcome::Kind;

// Drives a race through each case's rounds and checks where it ends.
void RunRaces(std::span<const RaceCase> cases) {
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  // Milliseconds from the start, or kNone for no timer.
  auto from_start = [&](Clock::time_point at) {
    if (at == Clock::time_point::max()) return kNone;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.title);
    ScriptedNetwork network(c.at_dial);
    Race race(network.dialer());
    std::vector<SocketAddress> addresses;
    for (const std::string& ip : c.addresses) addresses.push_back(ParseAddress(ip).value());
    auto in_flight = [&](std::vector<pollfd>& fds) {
      fds.clear();
      race.AddFds(fds);
      std::vector<std::string> texts;
      for (const pollfd& fd : fds) texts.push_back(network.AddressOf(fd.fd));
      return texts;
    };
    std::vector<pollfd> fds;
    race.Start(addresses, 443, start, "lookup: no such host");
    EXPECT_EQ(in_flight(fds), c.in_flight) << "after the start";
    EXPECT_EQ(from_start(race.NextTimer()), c.timer) << "after the start";
    for (const Round& round : c.rounds) {
      SCOPED_TRACE("at " + std::to_string(round.at) + " ms");
      ASSERT_FALSE(race.Done());
      in_flight(fds);
      for (pollfd& fd : fds) {
        auto ended = round.ended.find(network.AddressOf(fd.fd));
        if (ended == round.ended.end()) continue;
        network.Answer(ended->first, ended->second);
        fd.revents = static_cast<short>(ended->second == 0 ? POLLOUT : POLLOUT | POLLERR | POLLHUP);
      }
      Clock::time_point at = start + std::chrono::milliseconds(round.at);
      if (round.limit) {
        race.Abandon(fds, at, "i/o timeout");
      } else {
        race.Process(fds, at);
      }
      EXPECT_EQ(in_flight(fds), round.in_flight);
      EXPECT_EQ(from_start(race.NextTimer()), round.timer);
    }
    EXPECT_TRUE(race.Done());
    EXPECT_EQ(race.Reachable(), c.reachable);
    EXPECT_EQ(race.Error(), c.error);
    std::vector<Outcome> outcomes;
    for (const AttemptOutcome& o : race.Outcomes()) {
      EXPECT_TRUE(AddressPortText(o.address).ends_with(":443")) << "the port is set";
      outcomes.push_back({AddressText(o.address), o.kind, o.error, static_cast<int>(o.elapsed.count())});
    }
    EXPECT_EQ(outcomes, c.outcomes);
  }
}

TEST(Race, SpreadsAttemptsOverTimeAndTakesTheFirstToConnect) {
  const std::string v6 = "2001:db8::1", v6b = "2001:db8::2", v4 = "192.0.2.1", v4b = "192.0.2.2",
                    v4c = "192.0.2.3";
  const std::string refused = "connect: connection refused";
  const RaceCase cases[] = {
      {"first refuses: the second starts at once and wins",
       {v4, v4b}, {}, {v4}, 250,
       {{10, {{v4, ECONNREFUSED}}, {v4b}},
        {30, {{v4b, 0}}, {}}},
       true, "",
       {{v4, Kind::kFailed, refused}, {v4b, Kind::kConnected, "", 20}}},
      {"both silent until the limit",
       {v4, v4b}, {}, {v4}, 250,
       {{100, {}, {v4}, 250},
        {250, {}, {v4, v4b}},
        {3000, {}, {}, kNone, true}},
       false, "i/o timeout",
       {{v4, Kind::kTimedOut, ""}, {v4b, Kind::kTimedOut, ""}}},
      {"IPv6 first, IPv4 after 250 ms: IPv4 wins, the third address is never tried",
       {v6, v6b, v4}, {}, {v6}, 250,
       {{250, {}, {v6, v4}, 500},
        {300, {{v4, 0}}, {}}},
       true, "",
       {{v6, Kind::kCanceled, ""}, {v4, Kind::kConnected, "", 50}}},
      {"a late winner after a later failure: the failure starts the next at once",
       {v4, v4b, v4c}, {}, {v4}, 250,
       {{250, {}, {v4, v4b}, 500},
        {260, {{v4b, ECONNREFUSED}}, {v4, v4c}},
        {400, {{v4, 0}}, {}}},
       true, "",
       {{v4, Kind::kConnected, "", 400}, {v4b, Kind::kFailed, refused}, {v4c, Kind::kCanceled, ""}}},
      {"an earlier attempt failing does not hurry the next while a later one is pending",
       {v4, v4b, v4c}, {}, {v4}, 250,
       {{250, {}, {v4, v4b}, 500},
        {300, {{v4, ECONNREFUSED}}, {v4b}, 500},
        {500, {}, {v4b, v4c}},
        {520, {{v4c, 0}}, {}}},
       true, "",
       {{v4, Kind::kFailed, refused}, {v4b, Kind::kCanceled, ""}, {v4c, Kind::kConnected, "", 20}}},
      {"a win and a failure in one round: the win counts",
       {v4, v4b}, {}, {v4}, 250,
       {{250, {}, {v4, v4b}},
        {260, {{v4, 0}, {v4b, ECONNREFUSED}}, {}}},
       true, "",
       {{v4, Kind::kConnected, "", 260}, {v4b, Kind::kFailed, refused}}},
      {"connect fails at once: the next address starts at once",
       {v4, v4b}, {{v4, ENETUNREACH}}, {v4b}, kNone,
       {{5, {{v4b, 0}}, {}}},
       true, "",
       {{v4, Kind::kFailed, "connect: network is unreachable"}, {v4b, Kind::kConnected, "", 5}}},
      {"connected at once", {v4}, {{v4, 0}}, {}, kNone, {}, true, "", {{v4, Kind::kConnected, "", 0}}},
      {"every address refuses: the race ends with the last error",
       {v4, v4b}, {}, {v4}, 250,
       {{10, {{v4, ECONNREFUSED}}, {v4b}},
        {20, {{v4b, EHOSTUNREACH}}, {}}},
       false, "connect: no route to host",
       {{v4, Kind::kFailed, refused}, {v4b, Kind::kFailed, "connect: no route to host"}}},
      {"no address: over at once with the lookup's error",
       {}, {}, {}, kNone, {}, false, "lookup: no such host", {}},
  };
  RunRaces(cases);
}

// What poll reports at the limit was there before it, seen late (qv was
// stopped, or had no CPU): it counts, but no address starts any more.
TEST(Race, AtTheLimitTakesWhatPollSawAndStartsNothing) {
  const std::string v4 = "192.0.2.1", v4b = "192.0.2.2";
  const std::string refused = "connect: connection refused";
  const RaceCase cases[] = {
      {"connected: made before the limit",
       {v4, v4b}, {}, {v4}, 250,
       {{3000, {{v4, 0}}, {}, kNone, true}},
       true, "",
       {{v4, Kind::kConnected, "", 3000}}},
      {"the later attempt connected: the earlier one is canceled, not timed out",
       {v4, v4b}, {}, {v4}, 250,
       {{250, {}, {v4, v4b}},
        {3000, {{v4b, 0}}, {}, kNone, true}},
       true, "",
       {{v4, Kind::kCanceled, ""}, {v4b, Kind::kConnected, "", 2750}}},
      {"the next address is due: it never starts",
       {v4, v4b}, {}, {v4}, 250,
       {{3000, {}, {}, kNone, true}},
       false, "i/o timeout",
       {{v4, Kind::kTimedOut, ""}}},
      {"refused with an address left: it never starts, and no answer came in time",
       {v4, v4b}, {}, {v4}, 250,
       {{3000, {{v4, ECONNREFUSED}}, {}, kNone, true}},
       false, "i/o timeout",
       {{v4, Kind::kFailed, refused}}},
      {"the last address refused: that is the answer",
       {v4, v4b}, {}, {v4}, 250,
       {{250, {}, {v4, v4b}},
        {3000, {{v4, ECONNREFUSED}, {v4b, ECONNREFUSED}}, {}, kNone, true}},
       false, refused,
       {{v4, Kind::kFailed, refused}, {v4b, Kind::kFailed, refused}}},
  };
  RunRaces(cases);
}

}  // namespace
}  // namespace qv::net
