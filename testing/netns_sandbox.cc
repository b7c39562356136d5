#include "testing/netns_sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "net/lookup.h"
#include "testing/run_qv.h"
#include "util/error.h"
#include "util/unique_fd.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

std::string Failed(const std::string& what) { return what + ": " + ErrnoText(errno); }

bool WriteProc(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// New network and mount namespaces for this process; with a user namespace
// that maps this user to root when plain root rights are missing. Even when
// already started inside fresh ones this makes sure nothing below touches the
// host's own network or mounts.
std::string Unshare() {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) == 0) return "";
  std::string plain = Failed("unshare(net, mount)");
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
    return plain + "; " + Failed("unshare(user, net, mount)");
  }
  if (!WriteProc("/proc/self/setgroups", "deny") ||
      !WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return plain + "; " + Failed("user namespace id maps");
  }
  return "";
}

std::string IpCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "ip";
}

std::string RunIp(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {IpCommand()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = RunCommand(argv);
  return result.status == 0 ? "" : "ip failed: " + result.err;
}

// Bind-mounts a file holding content over target, then drops the file's name:
// the mount keeps it, and nothing is left behind in the temporary directory.
std::string MountOver(const std::string& target, const std::string& content) {
  std::string dir = MakeTempDir();
  std::string source = dir + "/file";
  WriteFile(source, content);
  bool ok = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  std::string error = ok ? "" : Failed("bind mount over " + target);
  unlink(source.c_str());
  rmdir(dir.c_str());
  return error;
}

// The files every test starts from: localhost only, a resolver on 127.0.0.1
// (where nothing answers unless a test says so), and the usual lookup order.
const std::vector<std::pair<std::string, std::string>> kResolverFiles = {
    {"/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n"},
    {"/etc/resolv.conf", "nameserver 127.0.0.1\n"},
    {"/etc/nsswitch.conf", "hosts: files dns\n"}};

// The host's caching and resolving daemons listen on sockets in the file system,
// which a network namespace does not cover: a lookup through them would go out
// on the host's network. Empty directories hide them.
const char* const kResolverDaemonDirs[] = {"/run/systemd/resolve", "/run/nscd", "/var/run/nscd"};

// Mounts an empty tmpfs over dir; options as mount(8) takes them, "" for tmpfs's own.
std::string Cover(const std::string& dir, unsigned long flags, const char* options) {
  if (mount("none", dir.c_str(), "tmpfs", flags, options) != 0) return Failed("cover " + dir);
  return "";
}

std::string HideResolverDaemons() {
  for (const char* dir : kResolverDaemonDirs) {
    if (access(dir, F_OK) != 0) continue;
    std::string error = Cover(dir, MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k");
    if (!error.empty()) return error;
  }
  return "";
}

// Entered once per process: the user namespace where one is needed, and the
// mount namespace with the test's files over the host's.
SandboxState EnterOnce() {
  SandboxState state;
  state.skip = Unshare();
  if (!state.skip.empty()) {
    state.skip = "no private network namespace can be created here (" + state.skip + ")";
    return state;
  }
  // Mounts made from here on must not travel back to the parent namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    state.error = Failed("make mounts private");
    return state;
  }
  for (const auto& [target, content] : kResolverFiles) {
    state.error = MountOver(target, content);
    if (!state.error.empty()) return state;
  }
  state.error = HideResolverDaemons();
  return state;
}

// A network namespace of its own for each test: the addresses, routes and
// sockets an earlier test made are gone, and the files are as at the start.
SandboxState EnterFresh() {
  static const SandboxState once = EnterOnce();
  SandboxState state = once;
  if (!state.skip.empty() || !state.error.empty()) return state;
  if (unshare(CLONE_NEWNET) != 0) {
    state.error = Failed("unshare(net)");
    return state;
  }
  for (const auto& [target, content] : kResolverFiles) WriteFile(target, content);
  state.error = RunIp({"link", "set", "lo", "up"});
  return state;
}

SandboxState entered = {"no test has entered the sandbox", ""};

net::SocketAddress Address(const std::string& ip, int port) {
  std::optional<net::SocketAddress> address = net::ParseAddress(ip);
  if (!address || net::ApplyZone(*address) != 0) throw std::runtime_error("not an address here: " + ip);
  net::SetPort(*address, port);
  return *address;
}

UniqueFd BoundSocket(const std::string& ip, int port, int type) {
  net::SocketAddress address = Address(ip, port);
  UniqueFd fd(socket(address.storage.ss_family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  int on = 1;
  if (fd.get() < 0 || setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    throw std::runtime_error(Failed("bind " + ip + " port " + std::to_string(port)));
  }
  return fd;
}

}  // namespace

// Where CI is set, a sandbox that cannot be made fails the test: a skip would
// leave the network engine untested while the run stays green.
bool SandboxRequired() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string value = ci;
  return !value.empty() && value != "0" && value != "false";
}

bool InUserNamespace() {
  // The host's first namespace maps the whole range onto itself.
  std::ifstream file("/proc/self/uid_map");
  long inside = -1, outside = -1, count = -1;
  file >> inside >> outside >> count;
  return !(inside == 0 && outside == 0 && count == 4294967295L);
}

const SandboxState& EnterSandbox() {
  entered = EnterFresh();
  return entered;
}

void NetnsTest::SetUp() {
  const SandboxState& state = EnterSandbox();
  if (!state.skip.empty()) {
    if (SandboxRequired()) FAIL() << state.skip << "; CI is set, so the network tests may not skip";
    GTEST_SKIP() << state.skip;
  }
  ASSERT_EQ(state.error, "") << "the network namespace could not be set up";
}

// Outside the sandbox the files, interfaces and routes are the machine's own.
void RequireSandbox() {
  if (!entered.skip.empty() || !entered.error.empty()) {
    throw std::logic_error("not in the sandbox");
  }
}

void SetHosts(const std::string& content) {
  RequireSandbox();
  WriteFile("/etc/hosts", content);
}

void SetResolvConf(const std::string& content) {
  RequireSandbox();
  WriteFile("/etc/resolv.conf", content);
}

void SetNsswitch(const std::string& content) {
  RequireSandbox();
  WriteFile("/etc/nsswitch.conf", content);
}

void AddLoopbackAddress(const std::string& address) {
  RequireSandbox();
  bool v6 = address.find(':') != std::string::npos;
  std::vector<std::string> argv = {IpCommand(), "addr", "replace", address + (v6 ? "/128" : "/32"), "dev", "lo"};
  // Without it a new IPv6 address is tentative until duplicate detection ends,
  // and a bind to it in that time fails (EADDRNOTAVAIL).
  if (v6) argv.push_back("nodad");
  RunResult result = RunCommand(argv);
  if (result.status != 0) throw std::runtime_error("ip addr: " + result.err);
}

void AddSilentRoute(const std::string& address) {
  RequireSandbox();
  // A plain route in the local table overrides the loopback range as well: the
  // packets go out on lo, come back addressed to no local address, and are dropped.
  // With a source address of its own the route counts as usable to address sorting.
  RunResult result = RunCommand(
      {IpCommand(), "route", "replace", "table", "local", address + "/32", "dev", "lo", "src",
       "127.0.0.1"});
  if (result.status != 0) throw std::runtime_error("ip route: " + result.err);
}

void CoverWithEmptyDir(const std::string& dir) {
  RequireSandbox();
  // What lay there stays reachable through this descriptor once covered.
  UniqueFd before(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!before) throw std::runtime_error(Failed("open " + dir));
  std::string error = Cover(dir, MS_NOSUID | MS_NODEV, "");
  if (!error.empty()) throw std::runtime_error(error);
  const fs::path covered = fs::weakly_canonical(dir);
  for (const fs::path& kept : {fs::path(QV_SOURCE_DIR), fs::path(QV_BINARY).parent_path(),
                               fs::path(QvPath()).parent_path()}) {
    fs::path relative = fs::weakly_canonical(kept).lexically_relative(covered);
    if (relative.empty() || *relative.begin() == "..") continue;
    fs::path target = covered / relative;
    fs::create_directories(target);
    std::string source = "/proc/self/fd/" + std::to_string(before.get()) + "/" + relative.string();
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      throw std::runtime_error(Failed("bind " + kept.string() + " back into " + dir));
    }
  }
}

UniqueFd Listen(const std::string& ip, int port) {
  RequireSandbox();
  UniqueFd fd = BoundSocket(ip, port, SOCK_STREAM);
  if (listen(fd.get(), 64) != 0) throw std::runtime_error(Failed("listen"));
  return fd;
}

UniqueFd ListenBusy(const std::string& ip, int port) {
  RequireSandbox();
  UniqueFd fd = BoundSocket(ip, port, SOCK_STREAM);
  // Room for one connection, taken by one of the test's own; closed by its
  // client, it still waits in the backlog.
  if (listen(fd.get(), 0) != 0) throw std::runtime_error(Failed("listen"));
  if (!Connects(ip, port)) {
    throw std::runtime_error("the connection that fills " + ip + " port " + std::to_string(port) + " failed");
  }
  return fd;
}

int DrainConnections(const UniqueFd& listener) {
  int count = 0;
  for (int fd; (fd = accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) close(fd);
  return count;
}

bool Connects(const std::string& ip, int port) {
  std::optional<net::SocketAddress> address = net::ParseAddress(ip);
  if (!address) return false;
  net::SetPort(*address, port);
  UniqueFd fd(socket(address->storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval second{1, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
  return connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->storage), address->length) == 0;
}

UniqueFd SilentResolver(const std::string& ip) {
  RequireSandbox();
  return BoundSocket(ip, 53, SOCK_DGRAM);
}

}  // namespace qv::testing
