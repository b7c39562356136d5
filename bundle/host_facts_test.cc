/*
 * Runs the host facts against small trees that stand in for /etc and /proc, and against the
 * running host where real values are wanted. WriteHost and WriteProcess fill a LogTree, Query
 * points a HostQuery at it, and Facts calls HostFacts with an empty PATH; the answer is then
 * compared as JSON. The UnitState tests put a script from FakeSystemctl on PATH instead. PATH
 * belongs to the whole process, so a SearchPath has to stay alive through every call that depends
 * on it.
 */
#include "bundle/host_facts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bundle/fact_read.h"
#include "testing/log_tree.h"
#include "util/spawn.h"

namespace qv::bundle {
namespace {

using Json = nlohmann::json;
using testing::LogTree;

// PATH as a test sets it, put back when the test ends.
class SearchPath {
 public:
  explicit SearchPath(const std::string& path) {
    // Copied into a string before setenv runs, as setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("PATH")) old_ = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~SearchPath() {
    // The optional tells a PATH that was unset from one set to an empty string; the two are put
    // back differently.
    if (old_) {
      setenv("PATH", old_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> old_;
};

// A query of root with no systemctl anywhere, so that no test asks the host's.
HostQuery Query(const LogTree& tree, const check::ClientProcess* client = nullptr) {
  HostQuery query;
  // The tree's own directory serves as the log directory: it exists, so statvfs answers with the
  // real figures of its file system.
  query.log_path = tree.root;
  query.client = client;
  query.service_names = {"api.vlt.example", "mqtt.vlt.example"};
  query.root = tree.root;
  // The default list would be tried after PATH, so emptying PATH alone would not keep the host's
  // systemctl out.
  query.systemctl_paths = {};
  return query;
}

// The facts of query with no systemctl on the search path either: no test asks the host's.
Json Facts(const HostQuery& query) {
  // Lives until the return value below has been built, so PATH is empty for the whole of HostFacts
  // and then restored.
  SearchPath none("");
  return HostFacts(query);
}

// The keys of each fact: the same whatever could be read.
std::map<std::string, std::set<std::string>> Keys(const Json& facts) {
  std::map<std::string, std::set<std::string>> keys;
  for (const auto& [name, fact] : facts.items()) {
    // Made before the inner loop, so a fact without any field still shows up, with an empty set.
    std::set<std::string>& of = keys[name];
    for (const auto& [key, value] : fact.items()) of.insert(key);
  }
  return keys;
}

// A host's /etc and /proc as a test writes them.
void WriteHost(const LogTree& tree) {
  // Quoted and bare values are mixed on purpose: ID=debian and NAME="Debian GNU/Linux" are both
  // expected without quotes.
  tree.File("etc/os-release",
            "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
            "VERSION=\"12 (bookworm)\"\nID=debian\nHOME_URL=\"https://www.debian.org/\"\n");
  tree.File("etc/resolv.conf", "# written by hand\nnameserver 10.0.0.2\nsearch corp.example\noptions ndots:2\n");
  // The commented line comes first and must be passed over; the real one is indented, and its
  // leading blanks are expected back.
  tree.File("etc/nsswitch.conf", "passwd: files\n# hosts: dns\n  hosts:  files myhostname dns\nnetworks: files\n");
  // Two of these five lines are kept. The third names a service only in its comment and the last
  // only ends in one (notapi.vlt.example). The fourth counts although it is in capitals and ends
  // with a dot.
  tree.File("etc/hosts",
            "127.0.0.1 localhost\n"
            "10.1.2.3 api.vlt.example api\n"
            "10.1.2.4 other.vlt.example # api.vlt.example in a comment names nothing\n"
            "10.1.2.5 gateway MQTT.VLT.EXAMPLE.\n"
            "10.1.2.6 notapi.vlt.example\n");
  tree.File("etc/timezone", "Asia/Shanghai\n");
  // The link's text is the fact wanted. Its target is an absolute path outside the tree, so
  // nothing here depends on the host having that zone file.
  tree.Link("etc/localtime", "/usr/share/zoneinfo/Asia/Shanghai");
  // The entry takes the uid the test runs under, so the look-up succeeds for an ordinary user. Run
  // as root, both lines carry uid 0 and the first one, root, is expected.
  tree.File("etc/passwd", "root:x:0:0:root:/root:/bin/bash\nqvtester:x:" + std::to_string(geteuid()) +
                              ":100::/home/qvtester:/bin/sh\n");
  tree.File("proc/uptime", "12345.67 54321.00\n");
  // MemFree differs from MemAvailable, so taking the wrong line would show. A kB here is 1024
  // bytes: 8000000 kB is expected as 8192000000.
  tree.File("proc/meminfo", "MemTotal:       16333740 kB\nMemFree:         1000000 kB\nMemAvailable:    8000000 kB\n");
}

TEST(HostFacts, ReadsTheFilesOfItsRoot) {
  LogTree tree;
  WriteHost(tree);
  Json facts = Facts(Query(tree));
  struct Case {
    std::string pointer;
    Json want;
  } cases[] = {
      {"/distribution/path", "/etc/os-release"},
      {"/distribution/name", "Debian GNU/Linux"},
      {"/distribution/version_id", "12"},
      {"/distribution/pretty_name", "Debian GNU/Linux 12 (bookworm)"},
      {"/distribution/id", "debian"},
      {"/distribution/error", nullptr},
      {"/uptime/seconds", 12345.67},
      {"/memory/total_bytes", uint64_t{16333740} * 1024},
      {"/memory/available_bytes", uint64_t{8000000} * 1024},
      {"/memory/error", nullptr},
      {"/resolv_conf/text", "# written by hand\nnameserver 10.0.0.2\nsearch corp.example\noptions ndots:2\n"},
      {"/resolv_conf/truncated", false},
      {"/nsswitch_hosts/line", "  hosts:  files myhostname dns"},
      {"/hosts/lines", Json::array({"10.1.2.3 api.vlt.example api", "10.1.2.5 gateway MQTT.VLT.EXAMPLE."})},
      {"/hosts/truncated", false},
      {"/time_zone/etc_timezone", "Asia/Shanghai"},
      {"/time_zone/localtime_target", "/usr/share/zoneinfo/Asia/Shanghai"},
      {"/time_zone/error", nullptr},
      {"/user/uid", geteuid()},
      {"/user/name", geteuid() == 0 ? "root" : "qvtester"},
      {"/client/found", false},
      {"/client/error", "no process runs the client"},
      {"/log_filesystem/path", tree.root},
      {"/log_filesystem/error", nullptr},
      {"/unit/name", "vevirorad.service"},
      {"/unit/source", "default"},
  };
  for (const Case& c : cases) {
    // at() throws for a key that is not there, so a missing key cannot pass for an expected null.
    EXPECT_EQ(facts.at(Json::json_pointer(c.pointer)), c.want) << c.pointer;
  }
  // These figures differ from host to host, so only bounds are checked; get also throws on a null,
  // which makes a failed reading fail the test.
  EXPECT_GT(facts["log_filesystem"]["total_bytes"].get<uint64_t>(), 0u);
  EXPECT_GT(facts["log_filesystem"]["total_inodes"].get<uint64_t>(), 0u);
  EXPECT_GE(facts["processors"]["usable"].get<int>(), 1);
  // The affinity mask can only narrow the processors that are online, never add to them.
  EXPECT_GE(facts["processors"]["online"].get<int>(), facts["processors"]["usable"].get<int>());
}

TEST(HostFacts, SaysWhyOfEveryFileThatIsNotThere) {
  LogTree tree;
  HostQuery query = Query(tree);
  // A path under the tree that is never made. Its error shows the path in full, as log_path is
  // taken as given, while errors for /etc and /proc leave the root out.
  query.log_path = tree.root + "/no-such-logs";
  Json facts = Facts(query);
  struct Case {
    std::string fact;
    std::string error;
  } cases[] = {
      {"distribution", "open /etc/os-release: no such file or directory"},
      {"uptime", "open /proc/uptime: no such file or directory"},
      {"memory", "open /proc/meminfo: no such file or directory"},
      {"user", "open /etc/passwd: no such file or directory"},
      {"resolv_conf", "open /etc/resolv.conf: no such file or directory"},
      {"nsswitch_hosts", "open /etc/nsswitch.conf: no such file or directory"},
      {"hosts", "open /etc/hosts: no such file or directory"},
      {"time_zone",
       "open /etc/timezone: no such file or directory; readlink /etc/localtime: no such file or directory"},
      {"log_filesystem", "statvfs " + tree.root + "/no-such-logs: no such file or directory"},
      {"unit", "no systemctl on PATH or at its usual places"},
  };
  for (const Case& c : cases) {
    // Where a fact has two causes their order is fixed as well: time_zone names /etc/timezone
    // before /etc/localtime.
    EXPECT_EQ(facts[c.fact]["error"], c.error) << c.fact;
  }
  // Indexing a Json that is not const adds a missing key as null, so this checks the value only;
  // ReadsTheFilesOfItsRoot looks the same key up with at().
  EXPECT_EQ(facts["hosts"]["lines"], nullptr);
  EXPECT_EQ(facts["distribution"]["name"], nullptr);
  // What needs no file is there all the same.
  EXPECT_EQ(facts["kernel"]["error"], nullptr);
  EXPECT_FALSE(facts["kernel"]["release"].get<std::string>().empty());
}

TEST(HostFacts, KeepsItsKeysWhateverCouldBeRead) {
  LogTree full, empty;
  WriteHost(full);
  Json read = Facts(Query(full));
  HostQuery nothing = Query(empty);
  // An empty path means that no directory was settled, which has its own message instead of a
  // statvfs error.
  nothing.log_path = "";
  Json unread = Facts(nothing);
  // Compares the names of the facts and of their fields, not the values: a reader that drops a
  // field when its file is missing fails here.
  EXPECT_EQ(Keys(read), Keys(unread));
  EXPECT_EQ(unread["log_filesystem"]["error"], "no log directory was settled");
  for (const auto& [name, keys] : Keys(read)) EXPECT_TRUE(keys.count("error")) << name;
}

TEST(HostFacts, ReadsOtherThingsThanFilesAsNothing) {
  LogTree tree;
  WriteHost(tree);
  // The regular file has to go first, since a FIFO cannot be made under a name that is taken.
  std::filesystem::remove(tree.Path("etc/hosts"));
  tree.Fifo("etc/hosts");  // no writer: an open for reading that waited would never return
  std::filesystem::remove(tree.Path("etc/localtime"));
  // A regular file where a link is expected, as on a host where the zone file was copied into
  // place.
  tree.File("etc/localtime", "TZif2...");
  tree.Dir("etc/resolv.conf.d");
  std::filesystem::remove(tree.Path("etc/resolv.conf"));
  // The link is relative, so it resolves inside the tree. The error expected below shows that the
  // kind of file is judged on the link's target, here a directory.
  std::filesystem::create_symlink("resolv.conf.d", tree.Path("etc/resolv.conf"));
  Json facts = Facts(Query(tree));
  EXPECT_EQ(facts["hosts"]["error"], "open /etc/hosts: not a regular file");
  EXPECT_EQ(facts["resolv_conf"]["error"], "open /etc/resolv.conf: not a regular file");
  EXPECT_EQ(facts["time_zone"]["error"], "/etc/localtime is no symbolic link");
  // The two sources of time_zone are read independently: the failed link leaves the other field
  // filled.
  EXPECT_EQ(facts["time_zone"]["etc_timezone"], "Asia/Shanghai");
}

TEST(HostFacts, ReadsTheFilesItFindsInPlaceOfOthers) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string pointer;
    Json want;
  } cases[] = {
      {"os-release shipped by the distribution",
       {{"usr/lib/os-release", "NAME='Fedora Linux'\nID=fedora\nVERSION_ID=39\n"}},
       "/distribution",
       {{"path", "/usr/lib/os-release"},
        {"name", "Fedora Linux"},
        {"version_id", "39"},
        {"pretty_name", nullptr},
        {"id", "fedora"},
        {"error", nullptr}}},
      {"escapes in a double-quoted value",
       {{"etc/os-release", "PRETTY_NAME=\"A \\\"quoted\\\" \\\\ name\"\nNAME=x\nNAME=y\n"}},
       "/distribution/pretty_name",
       "A \"quoted\" \\ name"},
      {"the first of a name counts", {{"etc/os-release", "NAME=x\nNAME=y\n"}}, "/distribution/name", "x"},
      {"an old kernel without MemAvailable",
       {{"proc/meminfo", "MemTotal: 1024 kB\nMemFree: 512 kB\n"}},
       "/memory",
       {{"total_bytes", 1024 * 1024}, {"available_bytes", nullptr}, {"error", "/proc/meminfo has no MemAvailable"}}},
      {"no hosts line", {{"etc/nsswitch.conf", "passwd: files\n#hosts: dns\n"}},
       "/nsswitch_hosts/error", "/etc/nsswitch.conf has no hosts: line"},
      {"an uptime that is no number", {{"proc/uptime", "soon\n"}}, "/uptime/error", "/proc/uptime holds no number"},
      {"a user not in passwd", {{"etc/passwd", "someone:x:4242:4242::/:/bin/false\n"}},
       "/user/error", "uid " + std::to_string(geteuid()) + " is not in /etc/passwd"},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so it holds that case's files and nothing from the one before. The
    // other facts come back with errors, which are not looked at.
    LogTree tree;
    for (const auto& [path, text] : c.files) tree.File(path, text);
    // Where the pointer names a whole fact, such as /memory, the entire object is compared. So a
    // missing MemAvailable must still leave total_bytes at 1048576.
    EXPECT_EQ(Facts(Query(tree)).at(Json::json_pointer(c.pointer)), c.want) << c.name;
  }
}

TEST(HostFacts, ReadsAHugeHostsFileOnlyToItsBound) {
  LogTree tree;
  std::string hosts = "10.0.0.1 api.vlt.example\n";
  // This line is 118 bytes and the first one 25, so the 4 MiB bound falls 87 bytes into a filler
  // line, not at a line's end.
  std::string filler = "10.9.9.9 " + std::string(100, 'f') + ".example\n";
  while (hosts.size() < (size_t{6} << 20)) hosts += filler;
  // Stands past 6 MiB, beyond the bound: it must be missing from lines, with truncated as the only
  // sign that more was there.
  hosts += "10.0.0.2 mqtt.vlt.example\n";
  tree.File("etc/hosts", hosts);
  Json facts = Facts(Query(tree));
  EXPECT_EQ(facts["hosts"]["lines"], Json::array({"10.0.0.1 api.vlt.example"}));
  EXPECT_EQ(facts["hosts"]["truncated"], true);
}

TEST(ReadFact, CutsAtTheLastWholeLineWithinItsBound) {
  LogTree tree;
  // 14 bytes in lines of 4, 4 and 6. A limit of 14 is the whole file and not truncated; 13 cuts
  // into "three" and falls back to the 8 bytes before it; 3 holds no whole line, so the text is
  // empty.
  tree.File("etc/f", "one\ntwo\nthree\n");
  struct Case {
    size_t limit;
    std::string text;
    bool truncated;
  } cases[] = {{100, "one\ntwo\nthree\n", false}, {14, "one\ntwo\nthree\n", false}, {13, "one\ntwo\n", true},
               {8, "one\ntwo\n", true},           {3, "", true}};
  for (const Case& c : cases) {
    FactFile read = ReadFact(tree.root, "/etc/f", c.limit);
    EXPECT_EQ(read.text, c.text) << c.limit;
    EXPECT_EQ(read.truncated, c.truncated) << c.limit;
    // Being cut short is no error: truncated alone reports it.
    EXPECT_EQ(read.error, "") << c.limit;
  }
}

TEST(HostFacts, TellsTheClockNowInUtc) {
  LogTree tree;
  // Taken on both sides of the call, as the second may change while the facts are gathered; either
  // reading is accepted.
  std::time_t before = std::time(nullptr);
  Json clock = Facts(Query(tree))["clock"];
  std::time_t after = std::time(nullptr);
  std::string now = clock["now"];
  EXPECT_TRUE(now == UtcIso(before) || now == UtcIso(after)) << now;
  EXPECT_EQ(UtcIso(0), "1970-01-01T00:00:00Z");
  // 19844 whole days since the epoch and 43200 seconds more, hence noon.
  EXPECT_EQ(UtcIso(1714564800), "2024-05-01T12:00:00Z");
  std::string state = clock["state"];
  EXPECT_TRUE(state == "synchronised" || state == "not_synchronised" || state == "unknown") << state;
  // The numbers stand exactly where adjtimex answered.
  EXPECT_EQ(clock["offset_ns"].is_null(), !clock["error"].is_null());
}

// A command line as /proc/PID/cmdline holds it.
std::string Nul(std::initializer_list<std::string> args) {
  std::string joined;
  // Appends the NUL as a character; the literal "\0" would add nothing. The last argument gets its
  // NUL too, as in the kernel's file.
  for (const std::string& arg : args) joined += arg + '\0';
  return joined;
}

// A trusted client line for pid.
check::ClientProcess Trusted(const std::string& pid) {
  // No proxy is set here, and ReadsARealProcess relies on that when it expects a null one.
  check::ClientProcess client;
  client.agent_path = "/opt/vlt/logs";
  client.trusted = true;
  client.pid = pid;
  return client;
}

// A process's /proc directory under a test's root, as the kernel would show it.
void WriteProcess(const LogTree& tree, const std::string& pid, const std::string& cmdline) {
  std::string dir = "proc/" + pid + "/";
  // The kernel adds " (deleted)" when the program's file has been removed from under a running
  // process; the fact keeps it as read.
  tree.Link(dir + "exe", "/opt/vlt/client/vevirorad (deleted)");
  tree.File(dir + "status", "Name:\tvevirorad\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t0\t0\t0\t0\n");
  // Its name holds ") " as a hostile process may make it: the fields count from the last ')'.
  tree.File(dir + "stat", "4242 (vev) 1 2 3) S 1 4242 4242 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 7 0 " +
                              std::to_string(sysconf(_SC_CLK_TCK) * 3600) + " 123456 789 18446744073709551615\n");
  tree.File(dir + "cmdline", cmdline);
  // The "Max cpu time" row is unlimited, so picking the wrong row would not give the 1024 and
  // 524288 expected of "Max open files".
  tree.File(dir + "limits",
            "Limit                     Soft Limit           Hard Limit           Units     \n"
            "Max cpu time              unlimited            unlimited            seconds   \n"
            "Max open files            1024                 524288               files     \n");
  // Two hierarchies: the first line names no unit, and the unit is expected from the "0::" line.
  tree.File(dir + "cgroup", "12:cpu:/\n0::/system.slice/vevirorad.service\n");
  // btime is the boot time in seconds since the epoch, 12:00:00 UTC; with the hour from the
  // process's stat the start comes to 13:00:00.
  tree.File("proc/stat", "cpu  1 2 3 4\nintr 1 2 3\nbtime 1714564800\nprocesses 100\n");
  tree.File("etc/passwd", "root:x:0:0:root:/root:/bin/bash\n");
}

TEST(ClientFacts, ReadsTheClientsProcessFromProc) {
  LogTree tree;
  // Covers the forms a secret takes: the argument after -s or -i, a value after "=" with a blank
  // in it, and a name inside a longer argument. In the last, everything after "db_password=" goes,
  // ",user=u" included. The value of -l stays.
  WriteProcess(tree, "4242",
               Nul({"/opt/vlt/client/vevirorad", "-s", "S3cr3tValue", "-i", "the-id", "-l", "/var/log/x",
                    "--password=a b", "-config", "db_password=pw1,user=u"}));
  check::ClientProcess client = Trusted("4242");
  net::ProxySettings proxy;
  proxy.https = net::ProxyAddress{"http", "proxy.corp.example", 3128};
  proxy.no_proxy = net::ParseNoProxy("localhost,.corp.example,10.0.0.0/8,[::1]:8080");
  proxy.unparsed = {"HTTP_PROXY"};
  // The proxy settings come with the client line and are not read from the tree, so they must be
  // set before the query runs.
  client.proxy = proxy;
  Json facts = Facts(Query(tree, &client));
  // A brace list becomes a JSON object when each element is a pair starting with a string, and an
  // array otherwise, which is why command_line and no_proxy can be written this way.
  Json want = {
      {"found", true},
      {"pid", "4242"},
      {"trusted", true},
      {"untrusted_reason", nullptr},
      {"executable", "/opt/vlt/client/vevirorad (deleted)"},
      {"owner_uid", 0},
      {"owner_name", "root"},
      {"start_time", "2024-05-01T13:00:00Z"},
      {"command_line",
       {"/opt/vlt/client/vevirorad", "-s", "<secret>", "-i", "<secret>", "-l", "/var/log/x", "--password=<secret>",
        "-config", "db_password=<secret>"}},
      {"proxy",
       {{"https", {{"scheme", "http"}, {"host", "proxy.corp.example"}, {"port", 3128}}},
        {"http", nullptr},
        {"no_proxy", {"localhost", ".corp.example", "10.0.0.0/8", "[::1]:8080"}},
        {"unparsed", {"HTTP_PROXY"}}}},
      {"open_files", {{"soft", 1024}, {"hard", 524288}}},
      {"cgroup_unit", "vevirorad.service"},
      {"error", nullptr},
  };
  EXPECT_EQ(facts["client"], want) << facts["client"].dump(2);
  // The unit's name and source are filled from the cgroup even though no systemctl is there to ask
  // about it.
  EXPECT_EQ(facts["unit"]["name"], "vevirorad.service");
  EXPECT_EQ(facts["unit"]["source"], "cgroup");
}

TEST(ClientFacts, ReadsNothingOfAProcessItDoesNotTrust) {
  LogTree tree;
  // The process is there and readable in full, so the nulls expected below come from the lack of
  // trust and not from missing files.
  WriteProcess(tree, "4242", Nul({"vevirorad", "-s", "secret"}));
  struct Case {
    std::string name;
    check::ClientProcess client;
    Json want;
  } cases[] = {
      {"another user's", [] {
         check::ClientProcess client = Trusted("4242");
         client.trusted = false;
         return client;
       }(),
       {{"untrusted_reason", "not_the_client"}, {"command_line", nullptr}, {"cgroup_unit", nullptr}}},
      {"one /proc cannot tell about", [] {
         check::ClientProcess client = Trusted("4242");
         client.trusted = false;
         client.unknown = check::ProcUnknown::kDenied;
         return client;
       }(),
       {{"untrusted_reason", "denied"}, {"executable", nullptr}}},
      {"a trusted one that has ended", Trusted("4343"),
       {{"untrusted_reason", nullptr}, {"error", "open /proc/4343: no such file or directory"}}},
      {"a pid that is no pid", Trusted("04242"), {{"error", "no process id"}}},
  };
  for (const Case& c : cases) {
    // The query holds a pointer to the case's client, which stays alive for the whole turn of the
    // loop.
    Json facts = Facts(Query(tree, &c.client));
    for (const auto& [key, value] : c.want.items()) EXPECT_EQ(facts["client"][key], value) << c.name << ": " << key;
    EXPECT_FALSE(facts["client"]["error"].is_null()) << c.name;
    // Only a trusted process's cgroup names the unit to ask about.
    EXPECT_EQ(facts["unit"]["source"], "default") << c.name;
  }
}

TEST(ClientFacts, SaysWhichOfAProcesssFilesCouldNotBeRead) {
  LogTree tree;
  WriteProcess(tree, "4242", Nul({"vevirorad"}));
  std::filesystem::remove(tree.Path("proc/4242/limits"));
  // Holds btime, without which the ticks since boot cannot be turned into a time; start_time is
  // therefore null although the process's own stat was read.
  std::filesystem::remove(tree.Path("proc/stat"));
  check::ClientProcess client = Trusted("4242");
  Json facts = Facts(Query(tree, &client))["client"];
  EXPECT_EQ(facts["error"],
            "open /proc/stat: no such file or directory; read /proc/4242/limits: no such file or directory");
  EXPECT_EQ(facts["start_time"], nullptr);
  EXPECT_EQ(facts["open_files"], nullptr);
  EXPECT_EQ(facts["command_line"], Json::array({"vevirorad"}));
  EXPECT_EQ(facts["owner_name"], "root");
}

TEST(ClientFacts, ReadsARealProcess) {
  // sh stays the process (no exec of its last command) with its arguments as given.
  Child child;
  std::string sh = FindProgram("sh");
  ASSERT_FALSE(sh.empty());
  // After the script, "x" becomes $0 and the rest are positional parameters: the shell ignores
  // them, but they show in its command line.
  ASSERT_EQ(SpawnChild(sh, {"sh", "-c", "sleep 30; :", "x", "-s", "SECRETVALUE", "token=tok123"}, child).text, "");
  // Read after the spawn, so the process began at this second or earlier.
  std::time_t started = std::time(nullptr);
  check::ClientProcess client = Trusted(std::to_string(child.pid));
  // Keeps the default root, so the real /proc is read. PATH is emptied only inside Facts, after
  // FindProgram has used it.
  HostQuery query;
  query.client = &client;
  query.systemctl_paths = {};
  Json facts = Facts(query)["client"];
  // Killed only once the facts are gathered, as /proc/PID goes with the process, and before the
  // assertion below that could leave the test early.
  KillChild(child);

  // /proc/PID/exe shows the file with links resolved, and sh is often a link to another shell.
  EXPECT_EQ(facts["executable"], std::filesystem::canonical(sh).string());
  EXPECT_EQ(facts["owner_uid"], getuid());
  EXPECT_EQ(facts["command_line"], Json::array({"sh", "-c", "sleep 30; :", "x", "-s", "<secret>", "token=<secret>"}));
  struct rlimit files {};
  // The child inherits its limits from this process, so the test's own are the ones to expect.
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  EXPECT_EQ(facts["open_files"]["soft"], files.rlim_cur);
  EXPECT_EQ(facts["open_files"]["hard"], files.rlim_max);
  // btime is whole seconds and the start is counted in ticks since boot: a second or two either way.
  std::string start = facts["start_time"];
  bool near = false;
  for (std::time_t t = started - 3; t <= started + 1; ++t) near = near || start == UtcIso(t);
  EXPECT_TRUE(near) << start << " against " << UtcIso(started);
  EXPECT_EQ(facts["proxy"], nullptr);
  EXPECT_EQ(facts.dump().find("SECRETVALUE"), std::string::npos);
  EXPECT_EQ(facts.dump().find("tok123"), std::string::npos);
}

// A systemctl a test writes: a script of builtins only, as it runs without PATH.
std::string FakeSystemctl(const LogTree& tree, const std::string& body) {
  // The script first writes its arguments to the file args, one to a line, then runs body. The ">"
  // empties the file at each run, so it holds the latest call only. The tree's path stands
  // unquoted in the script and must hold no blanks.
  tree.File("bin/systemctl", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + tree.Path("args") + "\n" + body);
  tree.Mode("bin/systemctl", 0755);
  return tree.Path("bin");
}

TEST(UnitState, AsksSystemctlAboutTheUnit) {
  LogTree tree;
  SearchPath path(FakeSystemctl(
      tree,
      "echo ActiveState=active\necho SubState=running\necho FragmentPath=/lib/systemd/system/vevirorad.service\n"
      "echo 'Environment=HTTPS_PROXY=http://proxy:3128 \"VLT_SECRET=a b\" API_TOKEN=xyz \"NOTE=pass=1 x\" LANG=C'\n"
      "echo \"LC=$LC_ALL HOME=$HOME\" >> " + tree.Path("args") + "\n"));
  // An empty unit name makes UnitState fall back to vevirorad.service, with source "default".
  Json state = UnitState("", {});
  // Quotes around an entry are taken off before secrets are hidden. In NOTE=pass=1 x the secret
  // sits inside the value, so only the 1 is replaced and the rest stays.
  Json want = {{"systemctl", tree.Path("bin/systemctl")},
               {"name", "vevirorad.service"},
               {"source", "default"},
               {"active_state", "active"},
               {"sub_state", "running"},
               {"fragment_path", "/lib/systemd/system/vevirorad.service"},
               {"environment",
                {"HTTPS_PROXY=http://proxy:3128", "VLT_SECRET=<secret>", "API_TOKEN=<secret>", "NOTE=pass=<secret> x",
                 "LANG=C"}},
               {"error", nullptr}};
  EXPECT_EQ(state, want) << state.dump(2);
  // The "--" keeps a unit name from being read as an option. The last line shows the environment
  // the script ran in: LC_ALL is C and HOME is not passed on. This must be read before the next
  // UnitState call overwrites the file.
  EXPECT_EQ(testing::ReadFile(tree.Path("args")),
            "show\n-p\nActiveState,SubState,FragmentPath,Environment\n--\nvevirorad.service\nLC=C HOME=\n");
  EXPECT_EQ(UnitState("app@1.service", {})["name"], "app@1.service");
}

TEST(UnitState, SaysWhyThereIsNoAnswer) {
  struct Case {
    std::string name;
    std::string body;  // empty: no systemctl
    std::string error;
  } cases[] = {
      {"no systemctl", "", "no systemctl on PATH or at its usual places"},
      {"no systemd running",
       "echo 'System has not been booted with systemd as init system (PID 1). Can'\\''t operate.' >&2\n"
       "echo 'Failed to connect to bus: Host is down' >&2\nexit 1\n",
       "systemctl show ended with status 1: System has not been booted with systemd as init system (PID 1). Can't "
       "operate."},
      {"a systemctl that hangs", "exec /bin/sleep 30\n", "systemctl did not answer within 2 s"},
  };
  for (const Case& c : cases) {
    LogTree tree;
    // With an empty body PATH names the tree's root, which holds no systemctl.
    SearchPath path(c.body.empty() ? tree.root : FakeSystemctl(tree, c.body));
    auto start = std::chrono::steady_clock::now();
    Json state = UnitState("", {});
    // A call must end within the limit plus a second of slack, even where the script would sleep
    // for 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kSystemctlLimit + std::chrono::seconds(1)) << c.name;
    // The failing script writes two lines to stderr; only the first is expected in the error.
    EXPECT_EQ(state["error"], c.error) << c.name;
    EXPECT_EQ(state["active_state"], nullptr) << c.name;
  }
}

TEST(UnitState, ReadsEnvironmentEntriesAsSystemctlQuotesThem) {
  struct Case {
    std::string value;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"A=1 B=2", {"A=1", "B=2"}},
      {"\"A=1 2\" B=\"3\"", {"A=1 2", "B=3"}},
      {"\"A=say \\\"hi\\\"\"", {"A=say \"hi\""}},
      {"A=1  B=2 ", {"A=1", "B=2"}},
  };
  // Quotes may enclose a whole entry or just its value, a backslash keeps a quote inside, and
  // repeated or trailing blanks yield no empty entries.
  for (const Case& c : cases) EXPECT_EQ(EnvironmentEntries(c.value), c.want) << c.value;
}

}  // namespace
}  // namespace qv::bundle
