// The client's process as the kernel tells of it, for a bundle: every read of
// one /proc/PID descriptor, and only for a process the check trusts as the client.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "check/agent_path.h"

namespace qv::bundle {

struct ClientRead {
  // The "client" object (see host_facts.h): null fields, and error saying
  // why, for what could not be read or is not read for an untrusted process.
  nlohmann::json facts;
  // The service unit its cgroup names ("vevirorad.service"); empty where it
  // names none or the process is not trusted.
  std::string unit;
};

// What /proc under root says of client's process; client null: no process
// line named the client.
ClientRead ClientFacts(const check::ClientProcess* client, std::string_view root);

}  // namespace qv::bundle
