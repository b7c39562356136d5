// What support asks of the host, gathered for a bundle as one JSON object:
// kernel and distribution, clock, time zone, the log directory's file system,
// processors and memory, the resolver set-up, the client's process and unit.
// Reads the kernel and files only (and systemctl where it exists); never fails
// for what a host lacks: each missing fact says why.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/agent_path.h"

namespace qv::bundle {

struct HostQuery {
  std::string log_path;                // the log directory settled by the check; empty where none was
  const check::ClientProcess* client;  // the client's process line, where the check found one
  std::vector<std::string> service_names;  // the endpoint tables' host names: the /etc/hosts lines naming one are kept
  std::string root = "/";              // where /etc and /proc are read from (tests)
};

// The facts, unredacted: the caller redacts the document's text before it is written.
nlohmann::json HostFacts(const HostQuery& query);

}  // namespace qv::bundle
