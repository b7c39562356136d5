// What support asks of the host, gathered for a bundle as one JSON object:
// kernel and distribution, clock, time zone, the log directory's file system,
// processors and memory, the resolver set-up, the client's process and unit.
// Reads the kernel and files only (and systemctl where it exists); never fails
// for what a host lacks: each missing fact says why.
//
// Every key below is always there. Each fact is an object whose fields are
// null where they could not be read, and whose "error" is null or says why
// ("open /etc/os-release: no such file or directory"; several causes joined
// by "; "). Paths in errors are those under the query's root.
//
//   kernel          sysname, nodename, release, version, machine (uname)
//   distribution    path (the os-release read), name, version_id, pretty_name, id
//   uptime          seconds (/proc/uptime)
//   clock           now (UTC, "2024-05-01T12:00:00Z"), state ("synchronised",
//                   "not_synchronised", "unknown"), offset_ns, max_error_us,
//                   estimated_error_us (adjtimex; null where it refuses)
//   time_zone       tz (the TZ variable), etc_timezone (/etc/timezone's line),
//                   localtime_target (/etc/localtime's link), abbreviation and
//                   utc_offset ("+08:00") of local time now as qv sees it
//   log_filesystem  path (the log directory), total_bytes, free_bytes,
//                   available_bytes (to an ordinary user), total_inodes,
//                   free_inodes, available_inodes, read_only (statvfs)
//   processors      online, configured, usable (those qv's affinity allows)
//   memory          total_bytes, available_bytes (/proc/meminfo)
//   user            uid (qv's effective), name (from /etc/passwd)
//   resolv_conf     path, text (whole, up to 1 MiB), truncated
//   nsswitch_hosts  path, line (the "hosts:" line as written)
//   hosts           path, lines (those naming a service name; from the first
//                   4 MiB), truncated
//   client          found, pid, trusted, untrusted_reason ("not_the_client",
//                   "gone", "denied", "no_program", "changed", "no_pid",
//                   "no_working_directory"), and for a trusted client only:
//                   executable, owner_uid, owner_name, start_time (UTC),
//                   command_line (an array, secrets' values "<secret>"),
//                   proxy ({https, http: {scheme, host, port} or null,
//                   no_proxy: [...], unparsed: [names]}), open_files
//                   ({soft, hard}: numbers, or "unlimited"), cgroup_unit
//   unit            systemctl (its path), name, source ("cgroup": the
//                   client's, or "default": vevirorad.service), active_state,
//                   sub_state, fragment_path, environment (entries, secrets'
//                   values "<secret>")
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle/unit_state.h"
#include "check/agent_path.h"

namespace qv::bundle {

struct HostQuery {
  std::string log_path;                // the log directory settled by the check; empty where none was
  const check::ClientProcess* client = nullptr;  // the client's process line, where the check found one
  std::vector<std::string> service_names;  // the endpoint tables' host names: the /etc/hosts lines naming one are kept
  // Where /etc, /usr/lib and /proc are read from (tests); log_path is taken as given.
  std::string root = "/";
  // Where systemctl is looked for when the search path holds none (tests: none).
  std::vector<std::string> systemctl_paths = kSystemctlPaths;
};

// The facts, unredacted: the caller redacts the document's text before it is written.
nlohmann::json HostFacts(const HostQuery& query);

}  // namespace qv::bundle
