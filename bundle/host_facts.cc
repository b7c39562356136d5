/*
 * Collects what a bundle tells of the machine into one JSON object with a member per topic.
 * HostFacts calls the gatherers in turn; those defined here start from an object of null keys,
 * fill in what they can read and put a failure in "error", so one unreadable source does not stop
 * the others. Files under /etc and /proc are read below the query's root, while the kernel, clock,
 * processor and user id calls describe the running system whatever the root. The client's process
 * is read before its service unit, whose name comes from it.
 */
#include "bundle/host_facts.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "bundle/client_facts.h"
#include "bundle/fact_read.h"
#include "check/scan_pool.h"
#include "diagnose/clock_sync.h"
#include "output/diagnose_report.h"
#include "util/ascii.h"
#include "util/error.h"
#include "util/lines.h"
#include "util/read_at.h"

namespace qv::bundle {
namespace {

using Json = nlohmann::json;

// Bounds of the files read whole: far above any sane host's, far below what
// would cost a run its memory.
constexpr size_t kSmallFileLimit = size_t{64} << 10;   // os-release, timezone, uptime, meminfo
constexpr size_t kConfigLimit = size_t{1} << 20;       // resolv.conf, nsswitch.conf
constexpr size_t kHostsLimit = size_t{4} << 20;        // /etc/hosts

// An object of keys, each null until read.
Json Fact(std::initializer_list<const char*> keys) {
  Json fact = Json::object();
  for (const char* key : keys) fact[key] = nullptr;
  // Added here so that callers list their own keys alone. A consumer finds the same keys whether
  // the read worked or not: null means not known.
  fact["error"] = nullptr;
  return fact;
}

// The file at path under the root, read for fact, whose path it sets; none,
// with the fact's error said, where it cannot be read.
std::optional<FactFile> ReadPathFact(const HostQuery& query, const char* path, size_t limit, Json& fact) {
  // Set before the read, so that a failed fact still names the file it was about.
  fact["path"] = path;
  FactFile file = ReadFact(query.root, path, limit);
  if (!file.error.empty()) {
    fact["error"] = file.error;
    return std::nullopt;
  }
  return file;
}

// text without the blanks around it.
std::string_view Trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  // Text of blanks alone must return here: substr with npos as its start would throw.
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

Json Kernel() {
  Json fact = Fact({"sysname", "nodename", "release", "version", "machine"});
  struct utsname name {};
  if (uname(&name) != 0) {
    fact["error"] = "uname: " + ErrnoText(errno);
    return fact;
  }
  fact["sysname"] = name.sysname;
  fact["nodename"] = name.nodename;
  fact["release"] = name.release;
  fact["version"] = name.version;
  fact["machine"] = name.machine;
  return fact;
}

// An os-release value as a shell would read it: quotes taken off, \ escapes
// inside double quotes undone.
std::string OsReleaseValue(std::string_view value) {
  value = Trimmed(value);
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  // Unquoted or unevenly quoted text is returned as it stands, trimmed.
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front()) {
    return std::string(value);
  }
  char quote = value.front();
  value = value.substr(1, value.size() - 2);
  if (quote == '\'') return std::string(value);
  std::string unquoted;
  for (size_t k = 0; k < value.size(); ++k) {
    if (value[k] == '\\' && k + 1 < value.size()) ++k;
    unquoted += value[k];
  }
  return unquoted;
}

Json Distribution(const HostQuery& query) {
  Json fact = Fact({"path", "name", "version_id", "pretty_name", "id"});
  // os-release(5): /etc's, else the one the distribution ships.
  std::string path = "/etc/os-release";
  FactFile file = ReadFact(query.root, path, kSmallFileLimit);
  // Any failure to read the first file, not just its absence, leads to the second. If both fail,
  // the path and error reported are those of /etc/os-release.
  if (!file.error.empty()) {
    FactFile shipped = ReadFact(query.root, "/usr/lib/os-release", kSmallFileLimit);
    if (shipped.error.empty()) {
      path = "/usr/lib/os-release";
      file = std::move(shipped);
    }
  }
  fact["path"] = path;
  if (!file.error.empty()) {
    fact["error"] = file.error;
    return fact;
  }
  constexpr std::pair<std::string_view, const char*> kKeys[] = {
      {"NAME", "name"}, {"VERSION_ID", "version_id"}, {"PRETTY_NAME", "pretty_name"}, {"ID", "id"}};
  ForEachLine(file.text, [&](std::string_view line) {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return true;
    std::string_view name = Trimmed(line.substr(0, equals));
    for (const auto& [wanted, key] : kKeys) {
      // The name must match whole, so a VERSION_ID line does not fill "id", and a commented
      // "#NAME=" line matches nothing.
      if (name == wanted && fact[key].is_null()) fact[key] = OsReleaseValue(line.substr(equals + 1));
    }
    return true;
  });
  return fact;
}

Json Uptime(const HostQuery& query) {
  Json fact = Fact({"seconds"});
  FactFile file = ReadFact(query.root, "/proc/uptime", kSmallFileLimit);
  if (!file.error.empty()) {
    fact["error"] = file.error;
    return fact;
  }
  // The file holds two numbers, the uptime and the processors' idle time; LeadingNumber stops
  // after the first.
  if (std::optional<double> seconds = LeadingNumber<double>(file.text)) {
    fact["seconds"] = *seconds;
  } else {
    fact["error"] = "/proc/uptime holds no number";
  }
  return fact;
}

Json Clock() {
  Json fact = Fact({"now", "state", "offset_ns", "max_error_us", "estimated_error_us"});
  fact["now"] = UtcIso(std::time(nullptr));
  diagnose::ClockState clock = diagnose::SystemClockState();
  // The state is given even when the call failed; the numbers below stay null then, so that they
  // are not taken for measurements.
  fact["state"] = ClockSyncName(clock.sync);
  if (clock.error != 0) {
    fact["error"] = "adjtimex: " + ErrnoText(clock.error);
    return fact;
  }
  fact["offset_ns"] = clock.offset_ns;
  fact["max_error_us"] = clock.max_error_us;
  fact["estimated_error_us"] = clock.estimated_error_us;
  return fact;
}

// "+08:00" for an offset east of UTC in seconds.
std::string UtcOffset(long seconds) {
  // The sign is taken before the division, since an offset under an hour would lose it in the
  // hours: -1800 gives 30 minutes, hours "0", and so "-00:30". 19800 gives 330 minutes and
  // "+05:30". Seconds beyond a whole minute are dropped.
  char sign = seconds < 0 ? '-' : '+';
  long minutes = (seconds < 0 ? -seconds : seconds) / 60;
  std::string hours = std::to_string(minutes / 60), rest = std::to_string(minutes % 60);
  // The std::string around the first padding matters: a char plus a string literal would be
  // pointer arithmetic, not text.
  return sign + std::string(hours.size() < 2 ? "0" : "") + hours + ":" + (rest.size() < 2 ? "0" : "") + rest;
}

Json TimeZone(const HostQuery& query) {
  Json fact = Fact({"tz", "etc_timezone", "localtime_target", "abbreviation", "utc_offset"});
  std::vector<std::string> errors;
  // Null means that TZ is unset; a TZ set to nothing is recorded as empty text.
  if (const char* tz = std::getenv("TZ")) fact["tz"] = tz;
  FactFile timezone = ReadFact(query.root, "/etc/timezone", kSmallFileLimit);
  if (timezone.error.empty()) {
    fact["etc_timezone"] = Trimmed(timezone.text.substr(0, timezone.text.find('\n')));
  } else {
    errors.push_back(timezone.error);
  }
  std::string localtime = UnderRoot(query.root, "/etc/localtime");
  if (std::optional<std::string> target = ReadLinkAt(AT_FDCWD, localtime.c_str())) {
    fact["localtime_target"] = *target;
  } else {
    // readlink fails with EINVAL on a file that is no link, as where the zone file was copied into
    // place. Errors are gathered, not returned at once, because the sources here are independent
    // of each other.
    errors.push_back(errno == EINVAL ? "/etc/localtime is no symbolic link"
                                     : OpError("readlink", "/etc/localtime", errno).what());
  }
  std::time_t now = std::time(nullptr);
  struct tm local {};
  // The C library's answer for this process, which follows its own TZ and zone files, not the
  // query's root. It can therefore differ from the two files recorded above.
  if (localtime_r(&now, &local) != nullptr) {
    if (local.tm_zone != nullptr) fact["abbreviation"] = local.tm_zone;
    fact["utc_offset"] = UtcOffset(local.tm_gmtoff);
  }
  if (!errors.empty()) fact["error"] = Joined(errors);
  return fact;
}

Json LogFilesystem(const HostQuery& query) {
  Json fact = Fact({"path", "total_bytes", "free_bytes", "available_bytes", "total_inodes", "free_inodes",
                    "available_inodes", "read_only"});
  if (query.log_path.empty()) {
    fact["error"] = "no log directory was settled";
    return fact;
  }
  fact["path"] = query.log_path;
  struct statvfs space {};
  // The log path is used as it stands, without the root put before it.
  if (statvfs(query.log_path.c_str(), &space) != 0) {
    fact["error"] = OpError("statvfs", query.log_path, errno).what();
    return fact;
  }
  // statvfs counts blocks in units of f_frsize, which may be smaller than f_bsize; the latter
  // serves where the former is zero. 1000 blocks of 4096 make 4096000 bytes.
  uint64_t unit = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
  fact["total_bytes"] = uint64_t{space.f_blocks} * unit;
  fact["free_bytes"] = uint64_t{space.f_bfree} * unit;
  // Free space includes blocks reserved for privileged users, available space does not: a disk can
  // show free bytes and still refuse an ordinary user's write. The inode counts below differ in
  // the same way.
  fact["available_bytes"] = uint64_t{space.f_bavail} * unit;
  fact["total_inodes"] = uint64_t{space.f_files};
  fact["free_inodes"] = uint64_t{space.f_ffree};
  fact["available_inodes"] = uint64_t{space.f_favail};
  fact["read_only"] = (space.f_flag & ST_RDONLY) != 0;
  return fact;
}

Json Processors() {
  Json fact = Fact({"online", "configured", "usable"});
  // sysconf gives -1 where it has no answer, which leaves the key null without an error. The
  // usable count can be below the online one, as when the process is bound to some processors.
  if (long online = sysconf(_SC_NPROCESSORS_ONLN); online > 0) fact["online"] = online;
  if (long configured = sysconf(_SC_NPROCESSORS_CONF); configured > 0) fact["configured"] = configured;
  if (int usable = check::UsableProcessors(); usable > 0) {
    fact["usable"] = usable;
  } else {
    fact["error"] = "sched_getaffinity: the kernel does not say which processors qv may use";
  }
  return fact;
}

Json Memory(const HostQuery& query) {
  Json fact = Fact({"total_bytes", "available_bytes"});
  FactFile file = ReadFact(query.root, "/proc/meminfo", kSmallFileLimit);
  if (!file.error.empty()) {
    fact["error"] = file.error;
    return fact;
  }
  // "MemTotal:       16333740 kB": kibibytes, whatever the unit's case says.
  ForEachLine(file.text, [&](std::string_view line) {
    for (const auto& [name, key] : {std::pair{"MemTotal:", "total_bytes"}, {"MemAvailable:", "available_bytes"}}) {
      std::string_view wanted = name;
      if (!line.starts_with(wanted)) continue;
      // The padding before the number is skipped by LeadingNumber, and the unit after it ends the
      // parse: 16333740 becomes 16725749760 bytes. A line without a number leaves its key null and
      // is reported below as missing.
      if (std::optional<uint64_t> kib = LeadingNumber<uint64_t>(line.substr(wanted.size()))) fact[key] = *kib * 1024;
    }
    return true;
  });
  // A kernel before 3.14 has no MemAvailable.
  if (fact["total_bytes"].is_null() || fact["available_bytes"].is_null()) {
    // With both missing, MemTotal alone is named.
    fact["error"] = std::string("/proc/meminfo has no ") + (fact["total_bytes"].is_null() ? "MemTotal" : "MemAvailable");
  }
  return fact;
}

Json User(const HostQuery& query) {
  Json fact = Fact({"uid", "name"});
  // The effective id is the one the kernel judges this process by. It stays in the fact even where
  // /etc/passwd has no name for it, as is common in containers.
  uid_t uid = geteuid();
  fact["uid"] = uid;
  UserName name = PasswdName(query.root, uid);
  if (name.error.empty()) {
    fact["name"] = name.name;
  } else {
    fact["error"] = name.error;
  }
  return fact;
}

Json ResolvConf(const HostQuery& query) {
  Json fact = Fact({"path", "text", "truncated"});
  std::optional<FactFile> file = ReadPathFact(query, "/etc/resolv.conf", kConfigLimit, fact);
  if (!file) return fact;
  fact["text"] = file->text;
  fact["truncated"] = file->truncated;
  return fact;
}

Json NsswitchHosts(const HostQuery& query) {
  Json fact = Fact({"path", "line"});
  std::optional<FactFile> file = ReadPathFact(query, "/etc/nsswitch.conf", kConfigLimit, fact);
  if (!file) return fact;
  ForEachLine(file->text, [&](std::string_view line) {
    // Trimmed for the test alone: an indented entry counts, a commented one starts with '#' and
    // does not. The line is stored untrimmed, and the first match ends the search.
    if (!Trimmed(line).starts_with("hosts:")) return true;
    fact["line"] = line;
    return false;
  });
  // glibc then takes its default, "dns [!UNAVAIL=return] files".
  if (fact["line"].is_null()) fact["error"] = "/etc/nsswitch.conf has no hosts: line";
  return fact;
}

// Whether a hosts line (address, then names; '#' starts a comment) names one of names.
bool NamesOneOf(std::string_view line, const std::vector<std::string>& names) {
  std::vector<std::string_view> fields = Fields(line.substr(0, line.find('#')));
  for (size_t k = 1; k < fields.size(); ++k) {
    std::string_view field = fields[k];
    // A name written fully qualified is the same name.
    if (field.ends_with('.')) field.remove_suffix(1);
    for (const std::string& name : names) {
      if (SameAsciiCaseless(field, name)) return true;
    }
  }
  return false;
}

Json Hosts(const HostQuery& query) {
  Json fact = Fact({"path", "lines", "truncated"});
  std::optional<FactFile> file = ReadPathFact(query, "/etc/hosts", kHostsLimit, fact);
  if (!file) return fact;
  Json lines = Json::array();
  ForEachLine(file->text, [&](std::string_view line) {
    // Keeps the whole line, its comment included; entries that name none of the service's hosts
    // stay out of the bundle.
    if (NamesOneOf(line, query.service_names)) lines.push_back(line);
    return true;
  });
  // An empty array means the file was read and nothing matched; null means it was not read. Where
  // truncated is true, a match may lie beyond the bound.
  fact["lines"] = lines;
  fact["truncated"] = file->truncated;
  return fact;
}

}  // namespace

nlohmann::json HostFacts(const HostQuery& query) {
  Json facts = Json::object();
  facts["kernel"] = Kernel();
  facts["distribution"] = Distribution(query);
  facts["uptime"] = Uptime(query);
  facts["clock"] = Clock();
  facts["time_zone"] = TimeZone(query);
  facts["log_filesystem"] = LogFilesystem(query);
  facts["processors"] = Processors();
  facts["memory"] = Memory(query);
  facts["user"] = User(query);
  facts["resolv_conf"] = ResolvConf(query);
  facts["nsswitch_hosts"] = NsswitchHosts(query);
  facts["hosts"] = Hosts(query);
  // Must come before UnitState, which needs the unit name found here. That name is empty where no
  // client was found, it is not trusted, or its cgroup names no service. Moving the facts out
  // leaves client.unit intact for the next call.
  ClientRead client = ClientFacts(query.client, query.root);
  facts["client"] = std::move(client.facts);
  facts["unit"] = UnitState(client.unit, query.systemctl_paths);
  return facts;
}

}  // namespace qv::bundle
