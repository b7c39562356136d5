#include "net/resolver.h"

#include <sys/stat.h>
#include <unistd.h>

#include "net/ares_lookup.h"
#include "net/getent_lookup.h"

namespace qv::net {

// Exactly one of the two is set.
struct Resolver {
  GetentLookupsPtr getent;
  AresLookupsPtr ares;
};

namespace {

std::string FindGetent(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return "";
}

// A getent that cannot answer these lookups is as good as none: c-ares takes
// over what it had, and every lookup after.
void FallBackFromGetent(Resolver& resolver) {
  if (!resolver.getent || !GetentCannotAnswer(*resolver.getent)) return;
  std::vector<NameLookup*> pending = TakeGetentLookups(*resolver.getent);
  resolver.getent.reset();
  resolver.ares = OpenAresLookups();
  for (NameLookup* lookup : pending) StartAresLookup(*resolver.ares, *lookup);
}

}  // namespace

void CloseResolver(Resolver* resolver) { delete resolver; }

ResolverPtr OpenResolver(const std::vector<std::string>& getent_paths) {
  ResolverPtr resolver(new Resolver);
  // The static program cannot load the host's NSS modules itself; getent can.
  std::string getent = FindGetent(getent_paths);
  if (getent.empty()) {
    resolver->ares = OpenAresLookups();
  } else {
    resolver->getent = OpenGetentLookups(getent);
  }
  return resolver;
}

void StartLookup(Resolver& resolver, NameLookup& lookup) {
  if (resolver.getent) {
    StartGetentLookup(*resolver.getent, lookup);
    FallBackFromGetent(resolver);
  } else {
    StartAresLookup(*resolver.ares, lookup);
  }
}

void AddResolverFds(Resolver& resolver, std::vector<pollfd>& fds) {
  if (resolver.getent) {
    AddGetentFds(*resolver.getent, fds);
  } else {
    AddAresFds(*resolver.ares, fds);
  }
}

void ProcessResolver(Resolver& resolver, const std::vector<pollfd>& fds) {
  if (resolver.getent) {
    ProcessGetent(*resolver.getent, fds);
    FallBackFromGetent(resolver);
  } else {
    ProcessAres(*resolver.ares, fds);
  }
}

std::chrono::milliseconds ResolverWait(Resolver& resolver, std::chrono::milliseconds limit) {
  return resolver.getent ? GetentWait(*resolver.getent, limit) : AresWait(*resolver.ares, limit);
}

void CancelLookups(Resolver& resolver) {
  if (resolver.getent) {
    CancelGetentLookups(*resolver.getent);
  } else {
    CancelAresLookups(*resolver.ares);
  }
}

}  // namespace qv::net
