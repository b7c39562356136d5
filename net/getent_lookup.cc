#include "net/getent_lookup.h"

#include <algorithm>
#include <cstring>

#include "util/lines.h"
#include "util/spawn.h"

namespace qv::net {
namespace {

// getent closes its output a moment before it can be reaped; without a process
// descriptor to poll on (older kernels), look again after this long.
constexpr std::chrono::milliseconds kExitRecheck{1};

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

struct GetentLookups {
  std::string path;
  std::vector<GetentRun> running;
};

namespace {

void Conclude(GetentRun& run) {
  if (run.child.status == 0) {
    std::vector<SocketAddress> addresses = ParseAhosts(run.output);
    std::string error = addresses.empty() ? "no such host" : "";
    Finish(*run.lookup, std::move(addresses), std::move(error));
  } else if (run.child.status == 2) {
    Finish(*run.lookup, {}, "no such host");
  } else {
    Finish(*run.lookup, {}, "getent: exit status " + std::to_string(run.child.status));
  }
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
    if (!address) return true;
    bool seen = std::any_of(addresses.begin(), addresses.end(),
                            [&](const SocketAddress& a) { return SameAddress(a, *address); });
    if (!seen) addresses.push_back(*address);
    return true;
  });
  return addresses;
}

void CloseGetentLookups(GetentLookups* lookups) {
  CancelGetentLookups(*lookups);
  delete lookups;
}

GetentLookupsPtr OpenGetentLookups(const std::string& path) {
  GetentLookupsPtr lookups(new GetentLookups);
  lookups->path = path;
  return lookups;
}

void StartGetentLookup(GetentLookups& lookups, NameLookup& lookup) {
  GetentRun run;
  run.lookup = &lookup;
  // "--": a name is never read as one of getent's options.
  std::string error = SpawnChild(lookups.path, {"getent", "ahosts", "--", lookup.name}, run.child);
  if (!error.empty()) {
    Finish(lookup, {}, "getent: " + error);
    return;
  }
  lookups.running.push_back(std::move(run));
}

void AddGetentFds(GetentLookups& lookups, std::vector<pollfd>& fds) {
  for (const GetentRun& run : lookups.running) {
    if (run.child.out) fds.push_back({run.child.out.get(), POLLIN, 0});
  }
}

void ProcessGetent(GetentLookups& lookups, const std::vector<pollfd>& fds) {
  for (GetentRun& run : lookups.running) {
    for (const pollfd& fd : fds) {
      if (fd.fd == run.child.out.get() && fd.revents != 0) {
        ReadChildOutput(run.child, run.output, kGetentOutputCap);
      }
    }
  }
  // A lookup ends when its output has ended and getent has exited, in either order.
  std::erase_if(lookups.running, [](GetentRun& run) {
    if (run.child.out || !ReapChild(run.child)) return false;
    Conclude(run);
    return true;
  });
}

std::chrono::milliseconds GetentWait(GetentLookups& lookups, std::chrono::milliseconds limit) {
  bool exiting = std::any_of(lookups.running.begin(), lookups.running.end(),
                             [](const GetentRun& run) { return !run.child.out; });
  return exiting ? std::min(limit, kExitRecheck) : limit;
}

void CancelGetentLookups(GetentLookups& lookups) {
  for (GetentRun& run : lookups.running) {
    KillChild(run.child);
    Finish(*run.lookup, {}, "i/o timeout");
  }
  lookups.running.clear();
}

}  // namespace qv::net
