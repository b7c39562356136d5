// The bundle end to end inside a private network namespace: the archive's
// members as the README names them, the secrets given and planted in the logs
// found in none, the JSON members valid, the map beside the archive, and the
// paths it cannot write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "testing/json_report.h"
#include "testing/log_tree.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"

namespace qv::bundle {
namespace {

namespace fs = std::filesystem;
using testing::RunCommand;
using testing::RunQv;

constexpr char kSecret[] = "Zq8SecretValue77x";
constexpr char kKeyId[] = "LTAIkeyid0042";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names the README's file list gives, in its order.
std::vector<std::string> NamedByReadme(const std::string& readme) {
  std::vector<std::string> names;
  size_t at = readme.find("Files\n-----\n");
  if (at == std::string::npos) return names;
  std::istringstream lines(readme.substr(at + 12));
  for (std::string line; std::getline(lines, line) && !line.empty();) names.push_back(line.substr(0, line.find("  ")));
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A day with a time-out on lines 5 and 60, the secret and key id planted in
// lines around them, and a line of bytes that are no UTF-8.
void PlantedTree(const testing::LogTree& tree) {
  std::string log;
  for (int line = 1; line <= 80; ++line) {
    if (line == 5 || line == 60) log += testing::TimeoutLine("depot.cn-hangzhou.example.com");
    else if (line == 7) log += std::string("2023-05-17 02:00:16.000 [DEBUG] signing with ") + kSecret + "\n";
    else if (line == 58) log += std::string("2023-05-17 02:00:17.000 [DEBUG] key ") + kKeyId + " loaded\n";
    else if (line == 62) log += "2023-05-17 02:00:18.000 [WARN] raw \xff\xfe\x01 bytes\n";
    else log += testing::kQuietLine;
  }
  tree.File("2023-05-17/vevirorad.log", log);
}

class BundleTest : public testing::NetnsTest {};

TEST_F(BundleTest, MembersAreTheReadmesAndHoldNoSecret) {
  testing::LogTree tree, out;
  PlantedTree(tree);
  std::string archive = out.Path("b.tar.gz");
  testing::RunResult run =
      RunQv({"-a", "bundle", "-l", tree.root, "-r", "cn-hangzhou", "-s", kSecret, "-i", kKeyId, "-o", archive});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("qv: bundle written: " + archive), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(out.Path("b-map.txt")), std::string::npos) << run.out;

  struct stat seen {};
  ASSERT_EQ(stat(archive.c_str(), &seen), 0);
  EXPECT_EQ(seen.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(out.Path("b-map.txt").c_str(), &seen), 0);
  EXPECT_EQ(seen.st_mode & 0777, 0600u);
  // Nothing else beside them: no temporary file left.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.root), fs::directory_iterator()), 2);

  testing::RunResult listed = RunCommand({"tar", "-tzf", archive});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> members = Lines(listed.out);
  ASSERT_FALSE(members.empty());
  EXPECT_EQ(members.front(), "README.txt");
  fs::path unpacked = fs::path(out.root) / "x";
  fs::create_directory(unpacked);
  ASSERT_EQ(RunCommand({"tar", "-xzf", archive, "-C", unpacked.string()}).status, 0);
  std::vector<std::string> named = NamedByReadme(Read(unpacked / "README.txt"));
  EXPECT_EQ(named, members);
  for (const char* wanted : {"check.json", "diagnose.json", "network.json", "host.json",
                             "logs/2023-05-17/io_timeout-first.txt", "logs/2023-05-17/io_timeout-last.txt",
                             "logs/2023-05-17/tail-vevirorad.log.txt"}) {
    EXPECT_NE(std::find(members.begin(), members.end(), wanted), members.end()) << wanted;
  }
  for (const std::string& member : members) {
    EXPECT_NE(member, "b-map.txt");
    std::string bytes = Read(unpacked / member);
    EXPECT_EQ(bytes.find(kSecret), std::string::npos) << member;
    EXPECT_EQ(bytes.find(kKeyId), std::string::npos) << member;
  }
  // The check's, diagnose's and network's documents, one a line, against the schema.
  std::string documents = Read(unpacked / "check.json") + Read(unpacked / "diagnose.json") +
                          Read(unpacked / "network.json");
  EXPECT_EQ(testing::SchemaErrors(documents), "");
  // The last time-out's lines around it: raw bytes kept as bytes.
  std::string last = Read(unpacked / "logs/2023-05-17/io_timeout-last.txt");
  EXPECT_NE(last.find("lines 40-80; line 60 is the one shown"), std::string::npos) << last;
  EXPECT_NE(last.find("raw \xff\xfe\x01 bytes"), std::string::npos);
  std::string first = Read(unpacked / "logs/2023-05-17/io_timeout-first.txt");
  EXPECT_NE(first.find("lines 1-25; line 5 is the one shown"), std::string::npos) << first;
}

// Logs that cannot be read, and no region: still a bundle, which says why.
TEST_F(BundleTest, LogsThatCannotBeReadStillGiveABundle) {
  testing::LogTree tree, out;
  tree.Dir("db");  // the database layout, without its agent.log
  std::string archive = out.Path("b.tar.gz");
  testing::RunResult run = RunQv({"-a", "bundle", "-t", "db", "-l", tree.Path("db"), "-o", archive});
  ASSERT_EQ(run.status, 0) << run.err;
  fs::path unpacked = fs::path(out.root) / "x";
  fs::create_directory(unpacked);
  ASSERT_EQ(RunCommand({"tar", "-xzf", archive, "-C", unpacked.string()}).status, 0);
  std::string readme = Read(unpacked / "README.txt");
  EXPECT_NE(readme.find("The logs could not be read: open " + tree.Path("db") + "/agent.log"), std::string::npos)
      << readme;
  EXPECT_NE(readme.find("No region"), std::string::npos);
  EXPECT_FALSE(fs::exists(unpacked / "network.json"));
  testing::Json check = testing::Json::parse(Read(unpacked / "check.json"));
  EXPECT_EQ(check["check"]["error"]["path"], tree.Path("db") + "/agent.log");
  EXPECT_EQ(testing::SchemaErrors(Read(unpacked / "check.json") + Read(unpacked / "diagnose.json")), "");
}

// A path that takes no archive: its error, status 1, and nothing of the bundle left.
TEST_F(BundleTest, APathItCannotWriteLeavesNothing) {
  testing::LogTree tree;
  PlantedTree(tree);
  struct Case {
    const char* what;
    std::function<std::string(const testing::LogTree&)> make;
    const char* cause;
  };
  const Case cases[] = {
      {"a directory", [](const testing::LogTree& out) { out.Dir("b.tar.gz"); return out.Path("b.tar.gz"); },
       "not a regular file"},
      {"a FIFO", [](const testing::LogTree& out) { out.Fifo("b.tar.gz"); return out.Path("b.tar.gz"); },
       "not a regular file"},
      {"a missing directory", [](const testing::LogTree& out) { return out.Path("none/b.tar.gz"); },
       "no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LogTree out;
    std::string path = c.make(out);
    testing::RunResult run = RunQv({"-a", "bundle", "-l", tree.root, "-o", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qv: write error: " + path + ": " + c.cause + "\n");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(out.root)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left.count("b-map.txt"), 0u);
    EXPECT_LE(left.size(), 1u);  // what stood there, as it was
  }
}

// A name in the log directory that links to a file outside it (a secret only
// root may read): the check may read it as a log, but no member carries it.
TEST_F(BundleTest, NoMemberCarriesWhatALogNameLinksTo) {
  testing::LogTree tree, outside, out;
  PlantedTree(tree);
  outside.File("shadow", testing::TimeoutLine("depot.cn-hangzhou.example.com") + "root:$6$TopSecretHash:19000:0\n");
  fs::create_symlink(outside.Path("shadow"), tree.Path("2023-05-17/zz.log"));
  fs::create_directories(tree.Path("2023-05-16"));
  fs::create_symlink(outside.Path("shadow"), tree.Path("2023-05-16/agent.log"));
  std::string archive = out.Path("b.tar.gz");
  testing::RunResult run = RunQv({"-a", "bundle", "-l", tree.root, "-o", archive});
  ASSERT_EQ(run.status, 0) << run.err;
  fs::path unpacked = fs::path(out.root) / "x";
  fs::create_directory(unpacked);
  ASSERT_EQ(RunCommand({"tar", "-xzf", archive, "-C", unpacked.string()}).status, 0);
  int members = 0;
  for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
    if (!entry.is_regular_file()) continue;
    ++members;
    EXPECT_EQ(Read(entry.path()).find("TopSecretHash"), std::string::npos) << entry.path();
  }
  EXPECT_GT(members, 4);
}

}  // namespace
}  // namespace qv::bundle
