// End to end: once qv has read the access key secret (-s) and id (-i), their
// values no longer stand in the clear in /proc/PID/cmdline for other users.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/run_qv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::MakeTempDir;
using testing::RunOptions;
using testing::StartQv;
using testing::Started;
using testing::WaitCommand;
using testing::WriteFile;

// A stand-in for ps, first on qv's PATH: qv runs it after parsing, so its start
// marks the moment the values must be gone. It holds qv until the test has
// looked (or ten seconds have passed).
std::string FakePs(const std::string& dir) {
  return "#!/bin/sh\n: > '" + dir + "/started'\ni=0\nwhile [ ! -e '" + dir +
         "/release' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done\n";
}

bool WaitForFile(const std::string& path, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The argument vector the kernel shows for pid, as ps and other users see it.
std::vector<std::string> CommandLineOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  std::string text = contents.str();
  std::vector<std::string> args;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The program the kernel runs as pid: qv itself, or an emulator running qv
// (qemu-user, by hand or through binfmt_misc).
fs::path ExecutableOf(pid_t pid) {
  std::error_code ignored;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
}

struct ScrubCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> shown;  // what /proc/PID/cmdline must hold after the program name
  std::vector<std::string> hidden; // texts that must appear in no output either
  std::string ignored;              // the word the note on ignored arguments quotes, as typed
};

class SecretScrub : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    WriteFile(dir_ + "/ps", FakePs(dir_));
    chmod((dir_ + "/ps").c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Check(const ScrubCase& c) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ + "/started");
    fs::remove(dir_ + "/release");
    RunOptions options;
    const char* path = std::getenv("PATH");
    options.env = {"PATH=" + dir_ + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
    options.timeout_seconds = 20;
    Started qv = StartQv(c.args, options);
    ASSERT_GT(qv.pid, 0) << qv.spawn_error;
    bool started = WaitForFile(dir_ + "/started", std::chrono::seconds(10));
    std::vector<std::string> seen = CommandLineOf(qv.pid);
    fs::path running = ExecutableOf(qv.pid);
    WriteFile(dir_ + "/release", "");
    auto r = WaitCommand(qv);
    ASSERT_TRUE(started) << "qv never ran ps; out: " << r.out << "err: " << r.err;
    // An emulator keeps the arguments the kernel shows in its own memory and
    // hands qv a copy: there is nothing qv could overwrite.
    std::error_code ignored;
    if (!running.empty() && running != fs::canonical(testing::QvPath(), ignored)) {
      GTEST_SKIP() << "qv runs as " << running << ", which holds the arguments /proc shows";
    }

    std::vector<std::string> expected = {testing::QvPath()};
    expected.insert(expected.end(), c.shown.begin(), c.shown.end());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(r.status, 0) << r.err;
    if (!c.ignored.empty()) {
      EXPECT_NE(r.err.find("qv: \"" + c.ignored + "\" is not an option"), std::string::npos) << r.err;
    }
    for (const std::string& secret : c.hidden) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
    }
  }

  std::string dir_;
};

TEST_F(SecretScrub, ValuesOfSecretAndKeyIdAreOverwrittenInPlace) {
  const ScrubCase cases[] = {
      {"separate values", {"-s", "topsecret", "-i", "AKID42"},
       {"-s", "xxxxxxxxx", "-i", "xxxxxx"}, {"topsecret", "AKID42"}, ""},
      {"attached values keep the option and the equals sign",
       {"-s=topsecret", "--i=AKID42"}, {"-s=xxxxxxxxx", "--i=xxxxxx"}, {"topsecret", "AKID42"}, ""},
      {"other options stay readable",
       {"-a", "check", "-t", "file", "-e", "depot.example", "--s", "k3y", "-b", "bkt"},
       {"-a", "check", "-t", "file", "-e", "depot.example", "--s", "xxx", "-b", "bkt"},
       {"k3y"}, ""},
      {"an option given twice hides both values", {"-s", "first", "-s=second"},
       {"-s", "xxxxx", "-s=xxxxxx"}, {"first", "second"}, ""},
      {"a value that looks like an option is still a value", {"-i", "-s", "-s", "-i"},
       {"-i", "xx", "-s", "xx"}, {}, ""},
      {"equals signs inside a value", {"-s=a=b", "-i", "c=d"}, {"-s=xxx", "-i", "xxx"},
       {"a=b", "c=d"}, ""},
      {"every byte of a multi-byte value", {"-s", "密钥"}, {"-s", "xxxxxx"}, {"密钥"}, ""},
      {"empty values", {"-s=", "-i", ""}, {"-s=", "-i", ""}, {}, ""},
      // Past where parsing stopped nothing is read, but a key typed there is
      // still a key: the usual slip is a word before the options.
      {"after a word before the options", {"network", "-r", "cn-hangzhou", "-i", "AKID", "-s", "SECRET"},
       {"network", "-r", "cn-hangzhou", "-i", "xxxx", "-s", "xxxxxx"}, {"AKID", "SECRET"}, "network"},
      {"before and after the word parsing stopped at", {"-s", "k", "stop", "-s", "hidden", "--i=gone"},
       {"-s", "x", "stop", "-s", "xxxxxx", "--i=xxxx"}, {"hidden", "gone"}, "stop"},
      {"after a double hyphen, in every spelling", {"--", "-s", "one", "--s=two", "--i", "three", "-i=four"},
       {"--", "-s", "xxx", "--s=xxx", "--i", "xxxxx", "-i=xxxx"}, {"one", "two", "three", "four"}, ""},
      {"after a lone hyphen", {"-", "--s", "k3y"}, {"-", "--s", "xxx"}, {"k3y"}, "-"},
      {"a key id left out still hides the key", {"stop", "-i", "-s", "SECRET"},
       {"stop", "-i", "xx", "xxxxxx"}, {"SECRET"}, "stop"},
      {"other words past the stop stay as written",
       {"stop", "-r", "x", "-sx", "-is", "---s", "s", "-e=-s", "-", "i", "-s="},
       {"stop", "-r", "x", "-sx", "-is", "---s", "s", "-e=-s", "-", "i", "-s="}, {}, "stop"},
      {"-s as the last word", {"stop", "-s"}, {"stop", "-s"}, {}, "stop"},
  };
  for (const ScrubCase& c : cases) {
    Check(c);
    if (IsSkipped()) return;
  }
}

}  // namespace
}  // namespace qv
