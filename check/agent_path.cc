#include "check/agent_path.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <thread>

#include "util/eintr.h"
#include "util/error.h"
#include "util/limits.h"
#include "util/lines.h"
#include "util/read_at.h"
#include "util/spawn.h"
#include "util/unique_fd.h"

extern char** environ;

namespace qv::check {
namespace {

constexpr std::string_view kClientNames[] = {"vevirorad", "vaultkeeper"};

// How much of a process's command line is read: enough for any path ps shows
// in one field, without holding whatever a process made its arguments.
constexpr size_t kCommandLineLimit = size_t{1} << 20;

// As much of a process's environment: the kernel's limit on arguments and
// environment together is far below it, whatever the stack allows.
constexpr size_t kEnvironmentLimit = size_t{1} << 20;

// Where a line's owner, id and command stand, counted in space-separated fields.
struct Columns {
  size_t owner = 0;  // ps -ef: UID PID PPID C STIME TTY TIME CMD
  size_t pid = 1;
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

// The columns header names, where it is a header that names all three; else ps -ef's.
Columns ColumnsOf(std::string_view header) {
  std::optional<size_t> owner, pid, command;
  size_t at = 0;
  for (size_t k = 0;; ++k) {
    std::string_view title = NextField(header, at);
    if (title.empty()) break;
    if (title == "UID" || title == "USER") owner = owner.value_or(k);
    if (title == "PID") pid = pid.value_or(k);
    if (title == "CMD" || title == "COMMAND") command = command.value_or(k);
  }
  if (!owner || !pid || !command) return {};
  return {*owner, *pid, *command};
}

// The client's name the line holds, "vevirorad" before "vaultkeeper"; empty when neither.
std::string_view NamedClient(std::string_view line) {
  for (std::string_view name : kClientNames) {
    if (line.find(name) != std::string_view::npos) return name;
  }
  return {};
}

// The first field of line split at every single space that holds id; none when no field does.
std::optional<std::string_view> FieldHolding(std::string_view line, std::string_view id) {
  for (;;) {
    size_t space = line.find(' ');
    std::string_view field = line.substr(0, space);
    if (field.find(id) != std::string_view::npos) return field;
    if (space == std::string_view::npos) return std::nullopt;
    line.remove_prefix(space + 1);
  }
}

// True when program's file name is one of the client's.
bool IsClientProgram(std::string_view program) {
  std::string_view base = program.substr(program.rfind('/') + 1);
  return std::find(std::begin(kClientNames), std::end(kClientNames), base) != std::end(kClientNames);
}

// True when facts are those of the client run by root or by self_uid: its
// program is the client's, whatever its command line says.
bool RunsTheClient(const ProcessFacts& facts, uid_t self_uid) {
  return IsClientProgram(facts.program) && (facts.real_uid == 0 || facts.real_uid == self_uid);
}

// True when field is one of command's space-separated fields: the process
// /proc shows still carries the path the line gave.
bool HoldsField(std::string_view command, std::string_view field) {
  for (;;) {
    size_t space = command.find(' ');
    if (command.substr(0, space) == field) return true;
    if (space == std::string_view::npos) return false;
    command.remove_prefix(space + 1);
  }
}

// path, relative to the process's working directory cwd, as an absolute path.
std::string Resolved(std::string_view cwd, std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  std::string resolved(cwd);
  if (!resolved.ends_with('/')) resolved += '/';
  return resolved + std::string(path);
}

// What /proc says of the line's process, and so whether it is the client.
ClientProcess Judge(std::string_view line, std::string_view name, const Columns& columns,
                    const std::function<ProcessFacts(std::string_view)>& inspect, uid_t self_uid) {
  ClientProcess process;
  process.agent_path = extraceAgentPathFromProcess(line, name);
  process.pid = Field(line, columns.pid);
  process.owner = Field(line, columns.owner);
  process.command = Field(line, columns.command);
  ProcessFacts facts = inspect(process.pid);
  process.unknown = facts.unknown;
  if (facts.unknown != ProcUnknown::kNone) return process;
  if (!HoldsField(facts.command, *FieldHolding(line, name))) {
    process.unknown = ProcUnknown::kChanged;
    return process;
  }
  // A path the client was started with reads against its own directory, never qv's.
  if (!process.agent_path.starts_with('/')) {
    if (facts.cwd.empty()) {
      process.unknown = ProcUnknown::kNoWorkingDirectory;
      return process;
    }
    process.agent_path = Resolved(facts.cwd, process.agent_path);
  }
  process.trusted = RunsTheClient(facts, self_uid);
  // Only the client's own environment says which way its requests go.
  if (process.trusted) process.proxy = std::move(facts.proxy);
  return process;
}

// What a failed read of /proc says: the process is gone, or /proc will not say.
ProcUnknown Unknown(int err) {
  return err == EACCES || err == EPERM ? ProcUnknown::kDenied : ProcUnknown::kGone;
}

constexpr std::string_view kDeleted = " (deleted)";

// The proxy settings of the environ in dir; none where it cannot be read. The
// environment may hold any secret: only the settings leave here, a proxy's
// credentials already dropped, and the block read is wiped before it is freed.
std::optional<net::ProxySettings> ReadProxySettings(int dir) {
  std::optional<std::string> environ_block = ReadAt(dir, "environ", kEnvironmentLimit + 1);
  if (!environ_block) return std::nullopt;
  std::string_view entries = *environ_block;
  // Past the bound the last entry may be cut inside its value: it is no entry.
  if (entries.size() > kEnvironmentLimit) entries = entries.substr(0, entries.rfind('\0', kEnvironmentLimit) + 1);
  net::ProxySettings settings = net::ProxySettingsFromEnviron(entries);
  explicit_bzero(environ_block->data(), environ_block->size());
  return settings;
}

}  // namespace

std::optional<uid_t> RealUid(std::string_view status) {
  std::optional<uid_t> uid;
  ForEachLine(status, [&](std::string_view line) {
    if (!line.starts_with("Uid:")) return true;
    line.remove_prefix(4);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    uid_t value = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error == std::errc() && end != line.data()) uid = value;
    return false;
  });
  return uid;
}

std::string extraceAgentPathFromProcess(std::string_view processInfo, std::string_view id) {
  std::optional<std::string_view> found = FieldHolding(processInfo, id);
  if (!found) return "";
  std::string_view field = *found;
  std::string suffix = "client/" + std::string(id);
  if (field.ends_with(suffix)) field.remove_suffix(suffix.size());
  return std::string(field) + "logs";
}

ProcessFacts InspectProcess(std::string_view pid) {
  ProcessFacts facts;
  int number = 0;
  auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
  if (pid.empty() || error != std::errc() || end != pid.data() + pid.size() || number <= 0 ||
      pid.front() == '0') {
    facts.unknown = ProcUnknown::kNoPid;
    return facts;
  }
  // Every read goes through this descriptor: it stays with the process it was
  // opened on, and once that ends it reads nothing (ESRCH), even if another
  // process has its id by then. So the facts are of one process; whether it is
  // the one ps listed, its command line tells (see Judge).
  UniqueFd dir(RetryOnEintr([&] {
    return open(("/proc/" + std::string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }));
  if (!dir) {
    facts.unknown = Unknown(errno);
    return facts;
  }
  std::optional<std::string> program = ReadLinkAt(dir.get(), "exe");
  if (!program && (errno == EACCES || errno == EPERM)) {
    // Another user's program is hidden from an ordinary user, root's client
    // included; the name the kernel gave the process at its exec is not. Only
    // the process itself can change that name, and only a process of root or
    // of this user counts as the client, whose own word it may take.
    program = ReadAt(dir.get(), "comm", 64);
    if (program && program->ends_with('\n')) program->pop_back();
  } else if (program && program->ends_with(kDeleted)) {
    program->resize(program->size() - kDeleted.size());
  }
  if (!program) {
    facts.unknown = errno == ENOENT ? ProcUnknown::kNoProgram : Unknown(errno);
    return facts;
  }
  facts.program = std::move(*program);
  std::optional<std::string> status = ReadAt(dir.get(), "status", 65536);
  std::optional<uid_t> uid = status ? RealUid(*status) : std::nullopt;
  std::optional<std::string> command = ReadAt(dir.get(), "cmdline", kCommandLineLimit);
  if (!uid || !command) {
    facts.unknown = status && command ? ProcUnknown::kGone : Unknown(errno);
    return facts;
  }
  facts.real_uid = *uid;
  facts.command = std::move(*command);
  if (facts.command.ends_with('\0')) facts.command.pop_back();
  std::replace(facts.command.begin(), facts.command.end(), '\0', ' ');
  // A removed working directory holds nothing its path would name now.
  std::optional<std::string> cwd = ReadLinkAt(dir.get(), "cwd");
  if (cwd && !cwd->ends_with(kDeleted)) facts.cwd = std::move(*cwd);
  // Another process's environment may hold any secret, and only the client's
  // says which way its requests go: read for no other.
  if (RunsTheClient(facts, geteuid())) facts.proxy = ReadProxySettings(dir.get());
  return facts;
}

ClientProcess ClientFromProcessList(std::string_view ps_output, bool whole,
                                    const std::function<ProcessFacts(std::string_view)>& inspect, uid_t self_uid) {
  // A list cut short may end inside a line, whose path would be cut too.
  if (!whole) ps_output = ps_output.substr(0, ps_output.rfind('\n') + 1);
  Columns columns = ColumnsOf(TrimCarriageReturn(ps_output.substr(0, ps_output.find('\n'))));
  std::optional<ClientProcess> first, chosen;
  ForEachLine(ps_output, [&](std::string_view line) {
    std::string_view name = NamedClient(line);
    if (name.empty()) return true;
    ClientProcess process = Judge(line, name, columns, inspect, self_uid);
    if (!process.trusted) {
      if (!first) first = std::move(process);
      return true;
    }
    if (!chosen) {
      chosen = std::move(process);
      return true;
    }
    // One installation may run several processes; another one's logs differ.
    if (process.agent_path == chosen->agent_path) return true;
    chosen->other_agent_path = process.agent_path;
    return false;
  });
  if (chosen) return *chosen;
  return first.value_or(ClientProcess{});
}

std::string FindPs(const std::vector<std::string>& fixed) {
  std::string path = FindProgram("ps");
  return path.empty() ? FirstExecutableFile(fixed) : path;
}

std::vector<std::string> PsEnvironment(const std::vector<std::string>& environment) {
  std::vector<std::string> kept;
  for (const std::string& entry : environment) {
    std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    if (name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_") || name == "COLUMNS" ||
        name.starts_with("PS_")) {
      continue;
    }
    kept.push_back(entry);
  }
  kept.push_back("LC_ALL=C");
  return kept;
}

ProcessList ReadProcessList(const std::string& ps_path) {
  auto deadline = std::chrono::steady_clock::now() + kProcessListLimit;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  SpawnOptions options;
  options.env = PsEnvironment(environment);
  Child ps;
  // A ps that could not start for want of a process or descriptor of qv's
  // own says nothing about the client: wait for one, and if none comes in
  // time the run has no answer.
  for (;;) {
    SpawnError error = SpawnChild(ps_path, {"ps", "-ef"}, ps, options);
    if (error.text.empty()) break;
    if (!IsShortage(error.err)) return {};
    if (std::chrono::steady_clock::now() + kShortageRetry >= deadline) {
      throw InternalError("the process list could not be read: " + error.text);
    }
    std::this_thread::sleep_for(kShortageRetry);
  }
  // A ps that fails may still have listed the client: what it printed counts.
  // One stuck on a process it cannot read (a hung mount) is stopped, and what
  // it listed by then is only part of the list.
  ProcessList list;
  // Held at its bound at most, never copied to grow: room for the byte that says ps went past it.
  list.output.reserve(kProcessListBound + 1);
  std::string error;
  switch (CollectChildBounded(ps, list.output, error, deadline, kProcessListBound)) {
    case CollectEnd::kEnded:
    case CollectEnd::kStayed: break;
    case CollectEnd::kDeadline: list.cut = ProcessListCut::kTimeLimit; break;
    case CollectEnd::kOutputLimit: list.cut = ProcessListCut::kSizeLimit; break;
  }
  return list;
}

}  // namespace qv::check
