#include "check/agent_path.h"

#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <optional>
#include <thread>

#include "util/error.h"
#include "util/limits.h"
#include "util/lines.h"
#include "util/spawn.h"

namespace qv::check {
namespace {

constexpr std::string_view kClientNames[] = {"vevirorad", "vaultkeeper"};

// Where a line's owner and command stand, counted in space-separated fields.
struct Columns {
  size_t owner = 0;    // ps -ef: UID PID PPID C STIME TTY TIME CMD
  size_t command = 7;
};

// The next field of line from at on, fields split by runs of spaces as ps pads
// its columns; at moves past it. Empty past the last.
std::string_view NextField(std::string_view line, size_t& at) {
  size_t start = line.find_first_not_of(' ', at);
  if (start == std::string_view::npos) {
    at = line.size();
    return {};
  }
  at = std::min(line.find(' ', start), line.size());
  return line.substr(start, at - start);
}

// The index-th field of line; empty past the last.
std::string_view Field(std::string_view line, size_t index) {
  size_t at = 0;
  std::string_view field = NextField(line, at);
  for (; index > 0 && !field.empty(); --index) field = NextField(line, at);
  return field;
}

// The columns header names, where it is a header that names both; else ps -ef's.
Columns ColumnsOf(std::string_view header) {
  std::optional<size_t> owner, command;
  size_t at = 0;
  for (size_t k = 0;; ++k) {
    std::string_view title = NextField(header, at);
    if (title.empty()) break;
    if (title == "UID" || title == "USER") owner = owner.value_or(k);
    if (title == "CMD" || title == "COMMAND") command = command.value_or(k);
  }
  if (!owner || !command) return {};
  return {*owner, *command};
}

// The client's name the line holds, "vevirorad" before "vaultkeeper"; empty when neither.
std::string_view NamedClient(std::string_view line) {
  for (std::string_view name : kClientNames) {
    if (line.find(name) != std::string_view::npos) return name;
  }
  return {};
}

// True when command runs the client: its path ends in one of its names.
bool IsClientCommand(std::string_view command) {
  std::string_view base = command.substr(command.rfind('/') + 1);
  for (std::string_view name : kClientNames) {
    if (base == name) return true;
  }
  return false;
}

// True when ps's owner column shows name, whole or cut to its width with a "+".
bool ShowsOwner(std::string_view owner, std::string_view name) {
  if (owner == name) return true;
  return owner.size() > 1 && owner.ends_with('+') && name.size() > owner.size() &&
         name.starts_with(owner.substr(0, owner.size() - 1));
}

bool IsTrusted(std::string_view owner, const std::vector<std::string>& trusted_owners) {
  return std::any_of(trusted_owners.begin(), trusted_owners.end(),
                     [owner](const std::string& name) { return ShowsOwner(owner, name); });
}

// uid's name in /etc/passwd; empty where it has none or cannot be read. Read
// as a file, not through getpwuid: a static binary cannot load the host's
// name-service modules, and one of another libc version may crash it. A user
// known only to a directory service keeps its number, so ps's name for it
// does not match and only root's processes count as trusted for it.
std::string UserName(uid_t uid) {
  std::FILE* file = std::fopen("/etc/passwd", "re");
  if (file == nullptr) return "";
  std::string name;
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    int err = fgetpwent_r(file, &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err != 0 || found == nullptr) break;
    if (found->pw_uid == uid && found->pw_name != nullptr) {
      name = found->pw_name;
      break;
    }
  }
  std::fclose(file);
  return name;
}

}  // namespace

std::string extraceAgentPathFromProcess(std::string_view processInfo, std::string_view id) {
  std::string_view rest = processInfo;
  for (;;) {
    size_t space = rest.find(' ');
    std::string_view field = rest.substr(0, space);
    if (field.find(id) != std::string_view::npos) {
      std::string suffix = "client/" + std::string(id);
      if (field.ends_with(suffix)) field.remove_suffix(suffix.size());
      return std::string(field) + "logs";
    }
    if (space == std::string_view::npos) return "";
    rest.remove_prefix(space + 1);
  }
}

std::vector<std::string> TrustedOwners() {
  std::vector<std::string> owners = {"root"};
  for (uid_t uid : {uid_t{0}, geteuid()}) {
    std::string name = UserName(uid);
    owners.push_back(name.empty() ? std::to_string(uid) : name);
  }
  return owners;
}

ClientProcess ClientFromProcessList(std::string_view ps_output, const std::vector<std::string>& trusted_owners) {
  Columns columns = ColumnsOf(TrimCarriageReturn(ps_output.substr(0, ps_output.find('\n'))));
  std::optional<ClientProcess> first;
  ClientProcess chosen;
  ForEachLine(ps_output, [&](std::string_view line) {
    std::string_view name = NamedClient(line);
    if (name.empty()) return true;
    std::string_view owner = Field(line, columns.owner);
    std::string_view command = Field(line, columns.command);
    bool trusted = IsClientCommand(command) && IsTrusted(owner, trusted_owners);
    if (!trusted && first) return true;
    ClientProcess process{extraceAgentPathFromProcess(line, name), trusted, std::string(owner), std::string(command)};
    if (!trusted) {
      first = std::move(process);
      return true;
    }
    chosen = std::move(process);
    return false;
  });
  if (chosen.trusted || !first) return chosen;
  return *first;
}

std::string FindPs(const std::vector<std::string>& fixed) {
  std::string path = FindProgram("ps");
  return path.empty() ? FirstExecutableFile(fixed) : path;
}

std::string ReadProcessList(const std::string& ps_path) {
  auto deadline = std::chrono::steady_clock::now() + kProcessListLimit;
  Child ps;
  // A ps that could not start for want of a process or descriptor of qv's
  // own says nothing about the client: wait for one, and if none comes in
  // time the run has no answer.
  for (;;) {
    SpawnError error = SpawnChild(ps_path, {"ps", "-ef"}, ps);
    if (error.text.empty()) break;
    if (!IsShortage(error.err)) return "";
    if (std::chrono::steady_clock::now() + kShortageRetry >= deadline) {
      throw InternalError("the process list could not be read: " + error.text);
    }
    std::this_thread::sleep_for(kShortageRetry);
  }
  // A ps that fails may still have listed the client: what it printed counts.
  // One stuck on a process it cannot read (a hung mount) is stopped, so the
  // check goes on with what it listed by then.
  std::string output, error;
  CollectChild(ps, output, error, deadline);
  return output;
}

}  // namespace qv::check
