// OpenLog and grepFile, as the walk opens and the pool scans a day's entry,
// on what a day directory can hold: regular files, links, FIFOs, sockets,
// devices, directories, and paths that cannot be opened.
#include "check/grep_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <gtest/gtest.h>

#include "testing/failing_file.h"
#include "testing/loaded_tables.h"
#include "testing/path_kinds.h"
#include "testing/run_qv.h"
#include "util/error.h"
#include "util/unique_fd.h"

namespace qv::check {
namespace {

// The entry name of the directory dir as a day's listing gives it to the
// walk: its type as listed, and listed only if the listing names it.
struct ListedEntry {
  UniqueFd dir_fd;
  std::string dir, name;
  unsigned char type = DT_UNKNOWN;
  bool listed = false;

  LogFile File(bool short_read_ends) const {
    return LogFile{dir_fd.get(), dir, name.c_str(), type, listed, short_read_ends};
  }
};
ListedEntry AsListed(const std::string& dir, const std::string& name) {
  ListedEntry entry{UniqueFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), dir, name};
  if (DIR* listing = opendir(dir.c_str())) {
    while (const dirent* listed = readdir(listing)) {
      if (listed->d_name != name) continue;
      entry.type = listed->d_type;
      entry.listed = true;
    }
    closedir(listing);
  }
  return entry;
}

// What the walk's open and the scan made of file, as one line of text.
std::string Describe(const Scanner& scanner, const LogFile& file) {
  try {
    scan::ScanSpace space(scanner.identifiers);
    FileScan scanned = grepFile(scanner, space, file, OpenLog(file, space), scan::LineNumbers::kCount);
    std::string text = "none";
    if (const std::optional<FileDiagnosis>& result = scanned.diagnosis) {
      text = "file " + result->file;
      for (const Diagnosis& d : result->diagInfo) {
        text += " | " + d.recipe->Identifier + " x" + std::to_string(d.count) + " first at line " +
                std::to_string(d.line_number) + ": " + d.address;
      }
    }
    if (scanned.read_error) text += " | read " + scanned.read_error->path + ": " + scanned.read_error->cause;
    return text;
  } catch (const FatalError& e) {
    return "fatal: " + std::string(e.what());
  }
}

// The same of the entry name of dir as its listing gives it; short_read_ends
// as the walk found the directory's file system.
std::string Describe(const Scanner& scanner, const std::string& dir, const std::string& name, bool short_read_ends) {
  ListedEntry entry = AsListed(dir, name);
  return Describe(scanner, entry.File(short_read_ends));
}

// Runs body in a child process and returns what it wrote, or a note that it
// hung or died: a scan that blocks on a FIFO or reads a device forever must
// fail the test, not stop the suite.
std::string InChild(const std::function<std::string()>& body, int timeout_ms) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string text = body();
    ssize_t ignored = write(pipe_fds[1], text.data(), text.size());
    (void)ignored;
    _exit(0);
  }
  close(pipe_fds[1]);
  pollfd ready{pipe_fds[0], POLLIN, 0};
  std::string text;
  if (poll(&ready, 1, timeout_ms) == 1) {
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  } else {
    kill(child, SIGKILL);
    text = "hung";
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (text != "hung" && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) text += " (child died)";
  return text;
}

// Leaves the child with the rights of an ordinary user, as root reads everything.
void DropPrivileges() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
}

class GrepFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir();
    chmod(dir_.c_str(), 0755);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(GrepFile, WhatLiesAtThePath) {
  const std::string problem = "2024-01-01 ERROR Post \"https://depot.example.com/v1\": dial tcp 10.0.0.1:443: i/o timeout";
  const std::string found = "file PATH | i/o timeout x1 first at line 1: https://depot.example.com";
  // By kind: "PATH" stands for the path.
  const std::map<std::string, std::string> want = {
      {"regular file", found},
      {"empty file", "none"},
      {"link to a file", found},
      {"directory", "none"},
      {"link to a directory", "none"},
      {"fifo without a writer", "none"},
      {"socket", "none"},
      {"link to an endless device", "none"},
      {"a regular file whose read fails once open: memory not mapped", "none | read PATH: input/output error"},
      {"missing", "fatal: open PATH: no such file or directory"},
      {"dangling link", "fatal: open PATH: no such file or directory"},
      {"link loop", "fatal: open PATH: too many levels of symbolic links"},
      {"unreadable file", "fatal: open PATH: permission denied"},
  };
  // Beyond the kinds: what a file holds.
  const std::vector<testing::PathKind> contents = {
      {"no problem", [](const std::string& p, const std::string&) { testing::WriteFile(p, "INFO all good\n"); }},
      {"crlf and no final line feed, through a link",
       [&](const std::string& p, const std::string&) {
         testing::WriteFile(p + ".target", "INFO start\r\n" + problem + "\r\nINFO end");
         symlink((p + ".target").c_str(), p.c_str());
       }},
  };
  const std::map<std::string, std::string> want_contents = {
      {"no problem", "none"},
      {"crlf and no final line feed, through a link",
       "file PATH | i/o timeout x1 first at line 2: https://depot.example.com"}};
  Scanner scanner = MakeScanner(testing::LoadedCatalogue());
  int n = 0;
  auto expect = [&](const testing::PathKind& kind, const std::string& wanted) {
    SCOPED_TRACE(kind.name);
    std::string name = "case" + std::to_string(n++) + ".log";
    std::string path = dir_ + "/" + name;
    kind.make(path, problem + "\n");
    std::string expected = wanted;
    for (size_t at; (at = expected.find("PATH")) != std::string::npos;) expected.replace(at, 4, path);
    // With the stat at once, and with it only where the first read leaves doubt.
    for (bool short_read_ends : {false, true}) {
      SCOPED_TRACE(short_read_ends ? "stat after a read that leaves doubt" : "stat at the open");
      std::string got = InChild(
          [&] {
            if (kind.unprivileged) DropPrivileges();
            return Describe(scanner, dir_, name, short_read_ends);
          },
          10000);
      EXPECT_EQ(got, expected);
    }
  };
  for (const testing::PathKind& kind : testing::PathKinds()) {
    ASSERT_TRUE(want.contains(kind.name)) << "no outcome for " << kind.name;
    expect(kind, want.at(kind.name));
  }
  for (const testing::PathKind& kind : contents) expect(kind, want_contents.at(kind.name));
}

// A read that stops on a page boundary may be an I/O error midway, not the
// end: the stat after it finds the file larger, and the failure is told.
TEST_F(GrepFile, ReadShortOnAPageIsReadOn) {
  std::string content = "2024-01-01 ERROR Post \"https://depot.example.com/v1\": dial tcp 10.0.0.1:443: i/o timeout\n";
  content.resize(8191, 'x');
  content += "\n";
  testing::FailingFile failing(content);
  if (!failing.Unavailable().empty()) GTEST_SKIP() << failing.Unavailable();
  std::string path = failing.Path();
  std::string mount = path.substr(0, path.rfind('/'));
  Scanner scanner = MakeScanner(testing::LoadedCatalogue());
  UniqueFd dir_fd(open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir_fd);
  for (bool short_read_ends : {false, true}) {
    SCOPED_TRACE(short_read_ends ? "stat after a read that leaves doubt" : "stat at the open");
    // Listed as a regular file, as a page-cache file system lists one.
    EXPECT_EQ(Describe(scanner, LogFile{dir_fd.get(), mount, "file", DT_REG, true, short_read_ends}),
              "file " + path + " | i/o timeout x1 first at line 1: https://depot.example.com | read " + path +
                  ": input/output error");
  }
}

// Every descriptor OpenLog opens grepFile closes again, whatever the outcome.
TEST_F(GrepFile, LeavesNoDescriptorOpen) {
  testing::WriteFile(dir_ + "/a.log", "i/o timeout\n");
  Scanner scanner = MakeScanner(testing::LoadedCatalogue());
  scan::ScanSpace space(scanner.identifiers);
  ListedEntry entry = AsListed(dir_, "a.log");
  LogFile file = entry.File(true);
  int before = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(before);
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(grepFile(scanner, space, file, OpenLog(file, space)).diagnosis.has_value());
  }
  int after = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(after);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace qv::check
