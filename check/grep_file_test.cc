// grepFile on what a day directory can hold: regular files, links, FIFOs,
// sockets, devices, directories, and paths that cannot be opened.
#include "check/grep_file.h"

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
#include <random>
#include <gtest/gtest.h>

#include "scan/block_scan.h"
#include "scan/testing/scan_lines.h"
#include "testing/loaded_tables.h"
#include "testing/path_kinds.h"
#include "testing/run_qv.h"
#include "util/error.h"

namespace qv::check {
namespace {

// What grepFile made of a path, as one line of text.
std::string Describe(const Scanner& scanner, const std::string& path) {
  try {
    scan::ScanSpace space(scanner.identifiers);
    FileScan scanned = grepFile(scanner, space, path, scan::LineNumbers::kCount);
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
    std::string path = dir_ + "/case" + std::to_string(n++) + ".log";
    kind.make(path, problem + "\n");
    std::string expected = wanted;
    for (size_t at; (at = expected.find("PATH")) != std::string::npos;) expected.replace(at, 4, path);
    std::string got = InChild(
        [&] {
          if (kind.unprivileged) DropPrivileges();
          return Describe(scanner, path);
        },
        10000);
    EXPECT_EQ(got, expected);
  };
  for (const testing::PathKind& kind : testing::PathKinds()) {
    ASSERT_TRUE(want.contains(kind.name)) << "no outcome for " << kind.name;
    expect(kind, want.at(kind.name));
  }
  for (const testing::PathKind& kind : contents) expect(kind, want_contents.at(kind.name));
}

// Every descriptor grepFile opens is closed again, whatever the outcome.
TEST_F(GrepFile, LeavesNoDescriptorOpen) {
  std::string path = dir_ + "/a.log";
  testing::WriteFile(path, "i/o timeout\n");
  Scanner scanner = MakeScanner(testing::LoadedCatalogue());
  scan::ScanSpace space(scanner.identifiers);
  int before = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(before);
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(grepFile(scanner, space, path).diagnosis.has_value());
  int after = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(after);
  EXPECT_EQ(after, before);
}

// The catalogue is compiled data: an identifier no log line can hold is a
// defect of the build, not a problem that is never found.
// The catalogue's own identifiers, each at every alignment within the first
// 64 bytes of a block and of a line, alone, twice on a line, beside another
// and cut by chunk ends, then planted by the thousand among log-like bytes:
// Vectorscan chooses its literal matcher by the set, so a catalogue that grows
// or changes must be found wherever its texts fall, by block and by stream
// alike, as plain line-by-line matching finds them.
TEST(MakeScanner, FindsEveryIdentifierOfTheCatalogueAtEveryAlignment) {
  const RecipeList& RecipeArray = testing::LoadedCatalogue();
  Scanner scanner = MakeScanner(RecipeArray);
  std::vector<std::string_view> literals;
  for (const Recipe& recipe : RecipeArray) literals.push_back(recipe.Identifier);
  scan::ScanSpace space(scanner.identifiers);
  const std::string neighbour = RecipeArray.front().Identifier;
  for (size_t r = 0; r < literals.size(); ++r) {
    const std::string id(literals[r]);
    for (size_t at = 0; at < 64; ++at) {
      const std::string pad(at, 'x');
      const std::string shapes[] = {
          pad + id,                                          // the whole input, no line end
          pad + id + "\n",                                   // one line
          "head line\n" + pad + id + "\r\n" + "tail " + id,  // a line within lines, CRLF, and again last
          pad + id + " " + id + "\n",                        // twice on one line: one line counted
          pad + neighbour + id + neighbour + "\n",           // against another identifier
      };
      for (const std::string& bytes : shapes) {
        for (scan::LineNumbers numbers : {scan::LineNumbers::kSkip, scan::LineNumbers::kCount}) {
          std::vector<scan::LiteralCount> want = scan::testing::ScanLinesReference(literals, bytes, numbers);
          ASSERT_GT(want[r].lines, 0);
          std::span<scan::LiteralCount> block = scan::ScanBlock(scanner.identifiers, space, bytes, numbers);
          ASSERT_EQ(std::vector<scan::LiteralCount>(block.begin(), block.end()), want)
              << "identifier " << r << " after " << at << " bytes, one block: " << bytes;
          for (size_t chunk : {size_t{1}, size_t{7}, at + 1, bytes.size()}) {
            ASSERT_EQ(scan::testing::ScanBytes(scanner.identifiers, bytes, chunk, numbers), want)
                << "identifier " << r << " after " << at << " bytes, chunks of " << chunk << ": " << bytes;
          }
        }
      }
    }
  }

  // Planted at random places in files as big as one read.
  std::mt19937 random(20261215);
  const std::string filler = "2026-12-15 10:00:00 INFO job 42 uploaded chunk 0x1f of 93 \xe6\x97\xa0\r\n";
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    while (bytes.size() < scan::kChunkSize - 512) {
      bytes += filler.substr(0, std::uniform_int_distribution<size_t>(0, filler.size())(random));
      bytes += literals[std::uniform_int_distribution<size_t>(0, literals.size() - 1)(random)];
      if (random() % 3 == 0) bytes += '\n';
    }
    std::vector<scan::LiteralCount> want = scan::testing::ScanLinesReference(literals, bytes, scan::LineNumbers::kCount);
    std::span<scan::LiteralCount> block = scan::ScanBlock(scanner.identifiers, space, bytes, scan::LineNumbers::kCount);
    ASSERT_EQ(std::vector<scan::LiteralCount>(block.begin(), block.end()), want) << "round " << round << ", one block";
    ASSERT_EQ(scan::testing::ScanBytes(scanner.identifiers, bytes, 4093, scan::LineNumbers::kCount), want)
        << "round " << round << ", streamed";
  }
}

TEST(MakeScanner, RefusesIdentifiersNoLineCanHold) {
  for (const char* identifier : {"", "a\nb", "ab\r"}) {
    RecipeList recipes(1);
    recipes[0].Identifier = identifier;
    EXPECT_THROW(MakeScanner(recipes), InternalError) << identifier;
  }
}

}  // namespace
}  // namespace qv::check
