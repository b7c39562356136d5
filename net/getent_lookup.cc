#include "net/getent_lookup.h"

#include <algorithm>
#include <cstring>

#include "util/ascii.h"
#include "util/limits.h"
#include "util/lines.h"
#include "util/spawn.h"

namespace qv::net {
namespace {

bool SameAddress(const SocketAddress& a, const SocketAddress& b) {
  return a.length == b.length && std::memcmp(&a.storage, &b.storage, a.length) == 0;
}

void Finish(NameLookup& lookup, std::vector<SocketAddress> addresses, std::string error) {
  lookup.done = true;
  lookup.addresses = std::move(addresses);
  lookup.error = std::move(error);
}

}  // namespace

// One getent at work for one NameLookup.
struct GetentRun {
  NameLookup* lookup = nullptr;
  Child child;
  std::string output;
};

struct GetentState {
  std::string path;
  std::vector<GetentRun> running;
  std::vector<NameLookup*> waiting;   // not started yet for want of a descriptor or process
  std::string shortage;               // why the last of them could not start
  bool cannot_answer = false;
  std::vector<NameLookup*> unanswered;  // given back by a getent that cannot answer
};

namespace {

// A line that starts with "usage:", in any case: getent's own or another
// program's answer to arguments it does not take.
bool PrintsUsage(std::string_view output) {
  bool usage = false;
  ForEachLine(output, [&usage](std::string_view line) {
    constexpr std::string_view kUsage = "usage:";
    usage = SameAsciiCaseless(line.substr(0, kUsage.size()), kUsage);
    return !usage;
  });
  return usage;
}

void Conclude(GetentState& lookups, GetentRun& run) {
  if (run.child.status == 1 || PrintsUsage(run.output)) {
    lookups.cannot_answer = true;
    lookups.unanswered.push_back(run.lookup);
  } else if (run.child.status == 0) {
    std::vector<SocketAddress> addresses = ParseAhosts(run.output);
    std::string error = addresses.empty() ? "no such host" : "";
    Finish(*run.lookup, std::move(addresses), std::move(error));
  } else if (run.child.status == 2) {
    Finish(*run.lookup, {}, "no such host");
  } else {
    Finish(*run.lookup, {}, "getent: exit status " + std::to_string(run.child.status));
  }
}

// Starts getent for lookup; false when it must wait for a descriptor or process.
bool TryStart(GetentState& lookups, NameLookup& lookup) {
  GetentRun run;
  run.lookup = &lookup;
  // "--": a name is never read as one of getent's options. Its complaints
  // share the output's pipe, where a usage text shows.
  SpawnOptions options;
  options.err = ErrorOutput::kOutput;
  SpawnError error = SpawnChild(lookups.path, {"getent", "ahosts", "--", lookup.name}, run.child, options);
  if (error.text.empty()) {
    lookups.running.push_back(std::move(run));
    return true;
  }
  if (IsShortage(error.err)) {
    lookups.shortage = "getent: " + error.text;
    return false;
  }
  // It exists but does not run here (not a program this machine can run):
  // the same as a host without getent.
  lookups.cannot_answer = true;
  lookups.unanswered.push_back(&lookup);
  return true;
}

// Starts waiting lookups in order while descriptors and processes allow.
void StartWaiting(GetentState& lookups) {
  size_t started = 0;
  while (started < lookups.waiting.size() && TryStart(lookups, *lookups.waiting[started])) ++started;
  lookups.waiting.erase(lookups.waiting.begin(), lookups.waiting.begin() + static_cast<std::ptrdiff_t>(started));
}

}  // namespace

std::vector<SocketAddress> ParseAhosts(std::string_view output) {
  // Only whole lines: output cut at the cap may end inside an address.
  output = output.substr(0, output.rfind('\n') + 1);
  std::vector<SocketAddress> addresses;
  ForEachLine(output, [&addresses](std::string_view line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return true;
    line.remove_prefix(start);
    std::optional<SocketAddress> address = ParseAddress(line.substr(0, line.find_first_of(" \t")));
    // getent writes addresses as inet_ntop does, never with a zone.
    if (!address || !address->zone.empty()) return true;
    bool seen = std::any_of(addresses.begin(), addresses.end(),
                            [&](const SocketAddress& a) { return SameAddress(a, *address); });
    if (!seen) addresses.push_back(*address);
    return true;
  });
  return addresses;
}

namespace {

class GetentProgram final : public GetentLookups {
 public:
  explicit GetentProgram(std::string path) { state_.path = std::move(path); }
  ~GetentProgram() override { Cancel(); }

  GetentProgram(const GetentProgram&) = delete;
  GetentProgram& operator=(const GetentProgram&) = delete;

  void Start(NameLookup& lookup) override {
    // Behind others that wait, it would take what they wait for.
    if (!state_.waiting.empty() || !TryStart(state_, lookup)) state_.waiting.push_back(&lookup);
  }

  bool CannotAnswer() const override { return state_.cannot_answer; }

  std::vector<NameLookup*> Take() override {
    std::vector<NameLookup*> taken = std::move(state_.unanswered);
    for (GetentRun& run : state_.running) {
      KillChild(run.child);
      taken.push_back(run.lookup);
    }
    taken.insert(taken.end(), state_.waiting.begin(), state_.waiting.end());
    state_.running.clear();
    state_.waiting.clear();
    state_.unanswered.clear();
    return taken;
  }

  // The output pipes of the running lookups, and the exit descriptors of those
  // whose output has ended.
  void AddFds(std::vector<pollfd>& fds) override {
    for (GetentRun& run : state_.running) {
      int fd = run.child.out ? run.child.out.get() : ChildExitFd(run.child);
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
  }

  void Process(const std::vector<pollfd>& fds) override {
    for (GetentRun& run : state_.running) {
      for (const pollfd& fd : fds) {
        if (fd.fd == run.child.out.get() && fd.revents != 0) {
          ReadChildOutput(run.child, run.output, kGetentOutputCap);
        }
      }
    }
    // A lookup ends when its output has ended and getent has exited, in either order.
    std::erase_if(state_.running, [this](GetentRun& run) {
      if (run.child.out || !ReapChild(run.child)) return false;
      Conclude(state_, run);
      return true;
    });
    StartWaiting(state_);
  }

  std::chrono::milliseconds Wait(std::chrono::milliseconds limit) override {
    if (!state_.waiting.empty()) limit = std::min<std::chrono::milliseconds>(limit, kShortageRetry);
    // getent closes its output a moment before it can be reaped; where its exit
    // cannot be polled (a kernel before 5.3, or no descriptor free), look again soon.
    bool unwatched = std::any_of(state_.running.begin(), state_.running.end(),
                                 [](const GetentRun& run) { return !run.child.out && !run.child.ended; });
    return unwatched ? std::min<std::chrono::milliseconds>(limit, kExitRecheck) : limit;
  }

  void Cancel() override {
    // A getent that has printed its answer and exited answered in time, however
    // late qv looks (it was stopped, or had no CPU): what its pipe holds is read
    // without waiting; any other is still at work, and killed.
    for (GetentRun& run : state_.running) {
      ReadChildOutput(run.child, run.output, kGetentOutputCap);
      if (!run.child.out && ReapChild(run.child)) {
        Conclude(state_, run);
      } else {
        KillChild(run.child);
        Finish(*run.lookup, {}, "i/o timeout");
      }
    }
    state_.running.clear();
    // Handed back by a getent that cannot answer: nothing else answers in time now.
    for (NameLookup* lookup : state_.unanswered) Finish(*lookup, {}, "i/o timeout");
    state_.unanswered.clear();
    for (NameLookup* lookup : state_.waiting) {
      Finish(*lookup, {}, "i/o timeout");
      lookup->shortage = state_.shortage;
    }
    state_.waiting.clear();
  }

 private:
  GetentState state_;
};

}  // namespace

std::unique_ptr<GetentLookups> OpenGetentLookups(const std::string& path) {
  return std::make_unique<GetentProgram>(path);
}

}  // namespace qv::net
