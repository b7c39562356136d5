#include "bundle/client_facts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "bundle/fact_read.h"
#include "bundle/secret_mask.h"
#include "util/ascii.h"
#include "util/eintr.h"
#include "util/error.h"
#include "util/lines.h"
#include "util/read_at.h"
#include "util/unique_fd.h"

namespace qv::bundle {
namespace {

using Json = nlohmann::json;

// As much of a command line as is kept: any argument worth reading, without
// holding whatever a process made its arguments.
constexpr size_t kCommandLineLimit = size_t{1} << 20;

// status, stat, limits and cgroup are a few KiB; a deep cgroup path stays below this.
constexpr size_t kProcFileLimit = size_t{1} << 16;

// /proc/stat holds a line per processor and one of every interrupt before btime.
constexpr size_t kProcStatLimit = size_t{4} << 20;

// Why an untrusted process is not read, as a word for a machine.
std::string_view UntrustedReason(check::ProcUnknown unknown) {
  switch (unknown) {
    case check::ProcUnknown::kNone: return "not_the_client";
    case check::ProcUnknown::kNoPid: return "no_pid";
    case check::ProcUnknown::kGone: return "gone";
    case check::ProcUnknown::kDenied: return "denied";
    case check::ProcUnknown::kNoProgram: return "no_program";
    case check::ProcUnknown::kChanged: return "changed";
    case check::ProcUnknown::kNoWorkingDirectory: return "no_working_directory";
  }
  return "not_the_client";
}

// The boot time /proc/stat's btime line gives, in seconds since the epoch.
std::optional<std::time_t> BootTime(std::string_view root, std::string& error) {
  FactFile stat = ReadFact(root, "/proc/stat", kProcStatLimit);
  if (!stat.error.empty()) {
    error = stat.error;
    return std::nullopt;
  }
  std::optional<std::time_t> boot;
  ForEachLine(stat.text, [&](std::string_view line) {
    if (!line.starts_with("btime ")) return true;
    boot = LeadingNumber<std::time_t>(line.substr(6));
    return false;
  });
  if (!boot) error = "/proc/stat has no btime line";
  return boot;
}

// The start of the process whose /proc/PID/stat is stat, booted at boot:
// its 22nd field counts clock ticks since boot. The 2nd, its name in
// parentheses, may hold spaces and parentheses of its own: fields count from
// the last ')'.
std::optional<std::time_t> StartTime(std::string_view stat, std::time_t boot) {
  size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> fields = Fields(stat.substr(close + 1));
  constexpr size_t kStartTime = 22 - 3;  // fields[0] is the 3rd, the state
  if (fields.size() <= kStartTime) return std::nullopt;
  std::optional<uint64_t> ticks = LeadingNumber<uint64_t>(fields[kStartTime]);
  long per_second = sysconf(_SC_CLK_TCK);
  if (!ticks || per_second <= 0) return std::nullopt;
  return boot + static_cast<std::time_t>(*ticks / static_cast<uint64_t>(per_second));
}

// A limit of /proc/PID/limits: its number, or the word ("unlimited").
Json LimitValue(std::string_view value) {
  if (std::optional<uint64_t> number = LeadingNumber<uint64_t>(value); number && std::to_string(*number) == value) {
    return *number;
  }
  return std::string(value);
}

// The "Max open files" line of limits as {soft, hard}; none where it has none.
std::optional<Json> OpenFileLimit(std::string_view limits) {
  constexpr std::string_view kName = "Max open files";
  std::optional<Json> found;
  ForEachLine(limits, [&](std::string_view line) {
    if (!line.starts_with(kName)) return true;
    std::vector<std::string_view> fields = Fields(line.substr(kName.size()));
    if (fields.size() >= 2) found = Json{{"soft", LimitValue(fields[0])}, {"hard", LimitValue(fields[1])}};
    return false;
  });
  return found;
}

// A unit name systemctl can be asked about as it stands: no option, no glob, no path.
bool PlainUnitName(std::string_view name) {
  if (name.size() <= 8 || name.front() == '-' || name.front() == '.') return false;
  for (char c : name) {
    bool plain = IsAsciiAlnum(c) || c == ':' ||
                 c == '_' || c == '.' || c == '@' || c == '-' || c == '\\';
    if (!plain) return false;
  }
  return true;
}

// The last ".service" component of the paths cgroup names, the unit that
// started the process; empty where none does.
std::string ServiceUnit(std::string_view cgroup) {
  std::string unit;
  ForEachLine(cgroup, [&](std::string_view line) {
    // hierarchy-ID:controllers:path; v2 has the one line "0::path".
    size_t first = line.find(':');
    size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return true;
    std::string_view path = line.substr(second + 1);
    while (!path.empty()) {
      size_t slash = path.rfind('/');
      std::string_view component = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
      if (component.ends_with(".service") && PlainUnitName(component)) {
        unit = component;
        return false;
      }
      if (slash == std::string_view::npos) break;
      path = path.substr(0, slash);
    }
    return true;
  });
  return unit;
}

// A proxy address without credentials, which were never kept.
Json ProxyAddressJson(const std::optional<net::ProxyAddress>& address) {
  if (!address) return nullptr;
  return {{"scheme", address->scheme}, {"host", address->host}, {"port", address->port}};
}

// A NO_PROXY entry as Go read it.
std::string NoProxyText(const net::NoProxyRule& rule) {
  std::string text;
  switch (rule.kind) {
    case net::NoProxyRule::Kind::kAll: return "*";
    case net::NoProxyRule::Kind::kCidr: return rule.host + "/" + std::to_string(rule.prefix);
    case net::NoProxyRule::Kind::kAddress:
      text = rule.host.find(':') != std::string::npos && !rule.port.empty() ? "[" + rule.host + "]" : rule.host;
      break;
    case net::NoProxyRule::Kind::kDomain: text = rule.match_host ? rule.host.substr(1) : rule.host; break;
  }
  return rule.port.empty() ? text : text + ":" + rule.port;
}

Json ProxyJson(const std::optional<net::ProxySettings>& proxy) {
  if (!proxy) return nullptr;
  Json no_proxy = Json::array();
  for (const net::NoProxyRule& rule : proxy->no_proxy) no_proxy.push_back(NoProxyText(rule));
  return {{"https", ProxyAddressJson(proxy->https)},
          {"http", ProxyAddressJson(proxy->http)},
          {"no_proxy", no_proxy},
          {"unparsed", proxy->unparsed}};
}

// An error of a read of name in /proc/PID: the path as a reader would type it.
std::string ProcError(std::string_view op, std::string_view pid, std::string_view name, int err) {
  return OpError(op, "/proc/" + std::string(pid) + "/" + std::string(name), err).what();
}

// The facts of a trusted process, read through dir, into facts; errors
// gathered in errors.
void ReadTrusted(int dir, std::string_view pid, std::string_view root, Json& facts, std::string& unit,
                 std::vector<std::string>& errors) {
  if (std::optional<std::string> exe = ReadLinkAt(dir, "exe")) {
    facts["executable"] = *exe;
  } else {
    errors.push_back(ProcError("readlink", pid, "exe", errno));
  }
  if (std::optional<std::string> status = ReadAt(dir, "status", kProcFileLimit)) {
    if (std::optional<uid_t> uid = check::RealUid(*status)) {
      facts["owner_uid"] = *uid;
      UserName name = PasswdName(root, *uid);
      if (name.error.empty()) {
        facts["owner_name"] = name.name;
      } else {
        errors.push_back(name.error);
      }
    } else {
      errors.push_back("/proc/" + std::string(pid) + "/status has no Uid line");
    }
  } else {
    errors.push_back(ProcError("read", pid, "status", errno));
  }
  if (std::optional<std::string> stat = ReadAt(dir, "stat", kProcFileLimit)) {
    std::string boot_error;
    std::optional<std::time_t> boot = BootTime(root, boot_error);
    std::optional<std::time_t> start = boot ? StartTime(*stat, *boot) : std::nullopt;
    if (start) {
      facts["start_time"] = UtcIso(*start);
    } else {
      errors.push_back(boot ? "/proc/" + std::string(pid) + "/stat has no start time" : boot_error);
    }
  } else {
    errors.push_back(ProcError("read", pid, "stat", errno));
  }
  if (std::optional<std::string> cmdline = ReadAt(dir, "cmdline", kCommandLineLimit)) {
    std::vector<std::string> args;
    std::string_view rest = *cmdline;
    if (rest.ends_with('\0')) rest.remove_suffix(1);
    // A process that rewrote its arguments as one text (setproctitle) is read
    // as its words, so that an option's value is still found behind it.
    char separator = rest.find('\0') == std::string_view::npos ? ' ' : '\0';
    for (bool more = !cmdline->empty(); more;) {
      size_t end = rest.find(separator);
      args.emplace_back(rest.substr(0, end));
      more = end != std::string_view::npos;
      if (more) rest.remove_prefix(end + 1);
    }
    facts["command_line"] = MaskCommandLine(std::move(args));
  } else {
    errors.push_back(ProcError("read", pid, "cmdline", errno));
  }
  if (std::optional<std::string> limits = ReadAt(dir, "limits", kProcFileLimit)) {
    if (std::optional<Json> open_files = OpenFileLimit(*limits)) {
      facts["open_files"] = *open_files;
    } else {
      errors.push_back("/proc/" + std::string(pid) + "/limits has no Max open files line");
    }
  } else {
    errors.push_back(ProcError("read", pid, "limits", errno));
  }
  if (std::optional<std::string> cgroup = ReadAt(dir, "cgroup", kProcFileLimit)) {
    unit = ServiceUnit(*cgroup);
    if (!unit.empty()) facts["cgroup_unit"] = unit;
  } else {
    errors.push_back(ProcError("read", pid, "cgroup", errno));
  }
}

}  // namespace

ClientRead ClientFacts(const check::ClientProcess* client, std::string_view root) {
  ClientRead read;
  Json& facts = read.facts;
  facts = {{"found", client != nullptr},
           {"pid", nullptr},
           {"trusted", false},
           {"untrusted_reason", nullptr},
           {"executable", nullptr},
           {"owner_uid", nullptr},
           {"owner_name", nullptr},
           {"start_time", nullptr},
           {"command_line", nullptr},
           {"proxy", nullptr},
           {"open_files", nullptr},
           {"cgroup_unit", nullptr},
           {"error", nullptr}};
  if (client == nullptr) {
    facts["error"] = "no process runs the client";
    return read;
  }
  facts["pid"] = client->pid;
  if (!client->trusted) {
    // Another user's process may be anything: what it is, the check's note told.
    facts["untrusted_reason"] = UntrustedReason(client->unknown);
    facts["error"] = "the process is not known to run the client as root or as qv's user: not read";
    return read;
  }
  facts["trusted"] = true;
  facts["proxy"] = ProxyJson(client->proxy);
  std::vector<std::string> errors;
  std::optional<int> number = LeadingNumber<int>(client->pid);
  if (!number || *number <= 0 || std::to_string(*number) != client->pid) {
    facts["error"] = "no process id";
    return read;
  }
  // Every read through one descriptor: once the process ends it reads
  // nothing, even if another process has its id by then.
  std::string path = UnderRoot(root, "/proc/" + client->pid);
  UniqueFd dir(RetryOnEintr([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!dir) {
    facts["error"] = OpError("open", "/proc/" + client->pid, errno).what();
    return read;
  }
  ReadTrusted(dir.get(), client->pid, root, facts, read.unit, errors);
  if (!errors.empty()) facts["error"] = Joined(errors);
  return read;
}

}  // namespace qv::bundle
