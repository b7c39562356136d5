// Name lookups with c-ares, for hosts without glibc's getent: it reads the hosts
// file and resolv.conf itself, and is driven from the caller's poll loop.
#pragma once

#include <memory>

#include "net/lookup.h"

namespace qv::net {

// Reads the system's configuration now. Never null; when the configuration
// cannot be loaded every lookup ends at once with that error.
std::unique_ptr<Lookups> OpenAresLookups();

}  // namespace qv::net
