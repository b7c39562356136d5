// The bundle of a host where secrets and private names stand everywhere
// support's questions lead: the logs, the client's command line and proxy,
// resolv.conf and the hosts file. Run in a network namespace and a PID
// namespace of the test's own, so that ps lists the planted client alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "testing/log_tree.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"

namespace qv::bundle {
namespace {

namespace fs = std::filesystem;
using testing::RunCommand;
using testing::RunQv;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each secret as it stands in a log line, and the original that must not survive.
struct Planted {
  const char* kind;
  std::string line;      // the log line's message, after its timestamp and level
  std::string original;  // what no member may hold
};

constexpr char kSecret[] = "Zq8SecretValue77x";
constexpr char kKeyId[] = "LTAIkeyid0042";
constexpr char kProxyPassword[] = "Pr0xyPassw0rd";

const std::vector<Planted>& Secrets() {
  static const std::vector<Planted> secrets = {
      {"the -s value", std::string("signing with ") + kSecret, kSecret},
      {"the -i value", std::string("key ") + kKeyId + " loaded", kKeyId},
      {"URL credentials", "GET https://backup:Hunter2pw@files.corp.acme.com/x failed", "Hunter2pw"},
      {"query signature", "GET /o?X-Amz-Signature=9f86d081884c7d659a2feaa0c55ad015&X-Amz-Date=1 403",
       "9f86d081884c7d659a2feaa0c55ad015"},
      {"Authorization header", "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl",
       "eyJhbGciOiJIUzI1NiJ9"},
      {"password pair", "connect failed: password=Tr0ub4dor3 rejected", "Tr0ub4dor3"},
      {"secret in YAML form", "config: secret: s3cr3tYAMLvalue", "s3cr3tYAMLvalue"},
      {"JSON AccessKeySecret", R"(request {"AccessKeySecret":"AKSjsonSecret999","Region":"cn"})", "AKSjsonSecret999"},
      {"token pair", "refresh token=tok_live_51Habc9Zx failed", "tok_live_51Habc9Zx"},
      {"api_key pair", "upload api_key=ak_9f8e7d6c5b4a denied", "ak_9f8e7d6c5b4a"},
      {"cookie", "Cookie: session=sessCookieVal123", "sessCookieVal123"},
      {"command-line password", "spawned helper --password=CliPassw0rd", "CliPassw0rd"},
      {"passwd pair", "mount passwd=pw_passwd_val failed", "pw_passwd_val"},
      {"access_token in a query", "GET /v1?access_token=AccessTok987zz 401", "AccessTok987zz"},
      {"GitHub token", "fetch with ghp_aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789 failed",
       "ghp_aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789"},
      {"AWS key id", "using AKIAIOSFODNN7QVTEST1 for upload", "AKIAIOSFODNN7QVTEST1"},
      {"PEM private key", "-----BEGIN RSA PRIVATE KEY-----", "MIIEowIBAAKCAQEAqvPlanted"},
  };
  return secrets;
}

// The private names and addresses: each must be replaced wherever it stands.
const std::vector<std::string>& PrivateNames() {
  static const std::vector<std::string> names = {
      "files.corp.acme.com", "nas01.lan", "db-master.internal", "build7.corp.acme.com", "proxy.corp.acme.com",
      "10.1.2.3", "192.168.7.9", "172.16.5.4", "10.20.30.40", "8.8.4.4", "fd12:3456::1", "alice@acme.com",
      "/home/alice",
  };
  return names;
}

// A day whose time-out lines frame the planted secrets and names, so that the
// excerpts around the problem's first and last line hold every one of them.
std::string PlantedLog() {
  std::string log = testing::TimeoutLine("depot.cn-hangzhou.example.com");
  for (const Planted& secret : Secrets()) {
    log += std::string("2023-05-17 02:00:16.000 [DEBUG] ") + secret.line + "\n";
    if (std::string(secret.kind) == "PEM private key") {
      log += "MIIEowIBAAKCAQEAqvPlanted0123456789abcdefABCDEF\n-----END RSA PRIVATE KEY-----\n";
    }
  }
  log += "2023-05-17 02:00:17.000 [WARN] sync to nas01.lan (192.168.7.9:445) and db-master.internal "
         "(172.16.5.4) failed\n";
  log += "2023-05-17 02:00:17.100 [WARN] report to alice@acme.com; home /home/alice/backup; peer 8.8.4.4, "
         "v6 [fd12:3456::1]:443; built on build7.corp.acme.com\n";
  log += testing::TimeoutLine("depot.cn-hangzhou.example.com");
  return log;
}

class PlantedSecretsTest : public testing::NetnsTest {};

TEST_F(PlantedSecretsTest, NoOriginalReachesAnyMemberAndEachPseudonymIsOne) {
  if (geteuid() != 0 || testing::InUserNamespace()) GTEST_SKIP() << "needs root for the client's /proc";
  testing::LogTree tree, out;
  tree.File("vlt/logs/2023-05-17/vevirorad.log", PlantedLog());
  testing::SetHosts("127.0.0.1 localhost\n10.1.2.3 depot.cn-hangzhou.example.com files.corp.acme.com\n"
                    "192.168.7.9 nas01.lan\n");
  testing::SetResolvConf("nameserver 10.20.30.40\nsearch corp.acme.com\n");

  // The client: a copy of bash named as the client, its command line holding
  // -s, its environment a proxy with a password. bash waits on a child, so the
  // process /proc shows stays the client.
  const std::string exe = tree.Path("vlt/client/vevirorad");
  fs::create_directories(fs::path(exe).parent_path());
  fs::copy_file("/bin/bash", exe);
  const std::string pid_file = tree.Path("client.pid");
  const std::string start =
      "HTTPS_PROXY=http://proxyuser:" + std::string(kProxyPassword) +
      "@proxy.corp.acme.com:3128 setsid bash -c 'exec -a \"$0\" \"$0\" -c \"sleep 600; :\" -s \"$1\"' " + exe +
      " " + kSecret + " </dev/null >/dev/null 2>&1 & echo $! >" + pid_file +
      "; n=0; while [ \"$(readlink /proc/$!/exe)\" != " + exe +
      " ]; do n=$((n+1)); [ $n -lt 500 ] || exit 125; sleep 0.01; done";
  ASSERT_EQ(RunCommand({"bash", "-c", start}).status, 0);
  const pid_t client = std::stoi(Read(pid_file));
  struct Reap {
    pid_t pid;
    ~Reap() { kill(pid, SIGKILL); }
  } reap{client};

  std::string archive = out.Path("b.tar.gz");
  testing::RunResult run = RunQv({"-a", "bundle", "-s", kSecret, "-i", kKeyId, "-o", archive});
  ASSERT_EQ(run.status, 0) << run.err;

  fs::path unpacked = fs::path(out.root) / "x";
  fs::create_directory(unpacked);
  ASSERT_EQ(RunCommand({"tar", "-xzf", archive, "-C", unpacked.string()}).status, 0);
  std::map<std::string, std::string> members;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
    if (entry.is_regular_file()) members[fs::relative(entry.path(), unpacked).string()] = Read(entry.path());
  }
  ASSERT_TRUE(members.contains("host.json"));
  EXPECT_FALSE(members.contains("b-map.txt"));
  // The client was read: its proxy and command line stand in host.json, masked.
  EXPECT_NE(members["host.json"].find("proxy"), std::string::npos);
  EXPECT_NE(members["host.json"].find("\"trusted\": true"), std::string::npos) << members["host.json"];

  std::vector<std::string> originals = PrivateNames();
  for (const Planted& secret : Secrets()) originals.push_back(secret.original);
  originals.push_back(kProxyPassword);
  char host_name[256] = {};
  if (gethostname(host_name, sizeof host_name - 1) == 0 && std::string(host_name).size() > 3) {
    originals.emplace_back(host_name);
  }
  for (const auto& [name, bytes] : members) {
    for (const std::string& original : originals) {
      EXPECT_EQ(bytes.find(original), std::string::npos) << original << " in " << name;
    }
  }

  // The map, beside the archive only, is one pseudonym per original and back.
  const std::string map_path = out.Path("b-map.txt");
  struct stat seen {};
  ASSERT_EQ(stat(map_path.c_str(), &seen), 0);
  EXPECT_EQ(seen.st_mode & 0777, 0600u);
  std::map<std::string, std::string> by_original, by_pseudonym;
  std::istringstream map(Read(map_path));
  for (std::string line; std::getline(map, line);) {
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string pseudonym = line.substr(0, tab), original = line.substr(tab + 1);
    EXPECT_TRUE(by_original.emplace(original, pseudonym).second) << original << " mapped twice";
    EXPECT_TRUE(by_pseudonym.emplace(pseudonym, original).second) << pseudonym << " stands for two";
  }
  // A name both the hosts file and the logs hold has one pseudonym, in both members.
  ASSERT_TRUE(by_original.contains("files.corp.acme.com"));
  const std::string files = by_original["files.corp.acme.com"];
  EXPECT_NE(members["host.json"].find(files), std::string::npos) << members["host.json"];
  bool in_logs = false;
  for (const auto& [name, bytes] : members) in_logs = in_logs || (name.starts_with("logs/") && bytes.find(files) != std::string::npos);
  EXPECT_TRUE(in_logs) << files << " in no excerpt";
  for (const std::string& name : PrivateNames()) {
    if (name.starts_with("/home/")) continue;
    EXPECT_TRUE(by_original.contains(name) || by_original.contains(name.substr(name.find('@') + 1)))
        << name << " has no pseudonym";
  }
}

}  // namespace
}  // namespace qv::bundle
