// Name lookups through the host's own resolver: glibc's getent where the host
// has it, else c-ares reading the same files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/lookup.h"

namespace qv::net {

// Where getent is looked for, in this order; never on the search path.
inline const std::vector<std::string> kGetentPaths = {"/usr/bin/getent", "/bin/getent"};

// Lookups by the first of getent_paths that is an executable file, or by
// c-ares when none is, or once that getent shows it cannot answer (it does
// not run, or knows no ahosts). Never null.
std::unique_ptr<Lookups> OpenResolver(const std::vector<std::string>& getent_paths = kGetentPaths);

}  // namespace qv::net
