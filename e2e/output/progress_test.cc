// The status line while a long walk runs, end to end in a real terminal (tmux),
// where it shows during the run and leaves nothing behind; anywhere else, and
// under -json or a dumb terminal, not one byte of it. Its words are pinned in
// process, in output/progress_test.cc.
#include <signal.h>
#include <string.h>

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <re2/re2.h>
#include <sys/vfs.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "testing/log_tree.h"
#include "testing/terminal_pane.h"

namespace qv {
namespace {

using testing::LogTree;
using testing::RunOptions;
using testing::RunQv;
using testing::TerminalPane;

// Where a sparse file reads fast and at one speed, its holes taking no memory
// (a tmpfs): /dev/shm where it is one, else the system's temporary directory.
std::string SparseBase() {
  struct statfs info {};
  return statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC ? "/dev/shm" : "";
}

// The size of a sparse log file `qv args` takes about seconds to read here, at
// the best of two runs over a smaller one. Options change the pace: -json
// numbers lines, which an unoptimised sanitized build does many times slower
// than the scan itself.
off_t SizeReadIn(double seconds, const std::vector<std::string>& args = {"-t", "vm", "-l", "logs"}) {
  constexpr off_t kProbe = off_t{1} << 30;
  LogTree probe(SparseBase());
  probe.Sparse("logs/2023-05-17/a.log", "", kProbe, "\n");
  RunOptions options;
  options.cwd = probe.root;
  double best = 1e9;
  for (int run = 0; run < 2; ++run) best = std::min(best, RunQv(args, options).seconds);
  double rate = static_cast<double>(kProbe) / std::max(best, 0.01);
  return std::clamp(static_cast<off_t>(rate * seconds), kProbe, off_t{256} << 30);
}

const RE2 kWalkLine(R"(2023-05-17: 1 file, [0-9.]+ (B|KiB|MiB|GiB), [0-9.]+ (B|KiB|MiB|GiB)/s)");

// Where standard error goes.
enum class Stderr { kTerminal, kFile, kPipe };

struct ProgressCase {
  std::string title;
  std::vector<std::string> args;
  std::vector<std::string> env;
  Stderr err;
  bool shown;  // the line shows while the walk runs
};

// What one run of a case left behind.
struct Seen {
  double seconds = 0;
  bool shown = false;   // the status line stood under the report's first line
  int status = -1;
  std::string out;      // the screen, or standard output on a pipe
  std::string err;      // what reached standard error when it was no terminal
  bool escapes = false; // the terminal got the line's erasing escape
};

Seen RunIn(const ProgressCase& c, const LogTree& tree) {
  Seen seen;
  std::vector<std::string> argv = {testing::QvPath()};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  if (c.err == Stderr::kPipe) {
    RunOptions options;
    options.cwd = tree.root;
    options.env = {"TERM=xterm"};
    testing::RunResult r = RunQv(c.args, options);
    return {r.seconds, false, r.status, r.out, r.err, false};
  }
  if (c.err == Stderr::kFile) {
    std::string command;
    for (const std::string& a : argv) command += "'" + a + "' ";
    argv = {"/bin/sh", "-c", "exec " + command + "2>err"};
  }
  TerminalPane pane(argv, tree.root, c.env);
  EXPECT_TRUE(pane.ok()) << pane.why();
  if (!pane.ok()) return seen;
  auto started = std::chrono::steady_clock::now();
  // Until the line shows under the report's first line, or the run ends.
  EXPECT_TRUE(TerminalPane::WaitFor(
      [&] {
        seen.shown = RE2::FullMatch(pane.LastLine(), kWalkLine);
        return seen.shown || pane.Ended();
      },
      std::chrono::seconds(120)));
  EXPECT_TRUE(TerminalPane::WaitFor([&] { return pane.Ended(); }, std::chrono::seconds(120)));
  seen.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  seen.status = pane.Status();
  seen.out = pane.Screen();
  seen.escapes = pane.Written().find("\x1b[K") != std::string::npos;
  if (c.err == Stderr::kFile) {
    std::ifstream err(tree.Path("err"), std::ios::binary);
    EXPECT_TRUE(err.good());
    std::stringstream text;
    text << err.rdbuf();
    seen.err = text.str();
  }
  return seen;
}

TEST(Progress, OnATerminalOnlyAndGoneWhenTheReportIsWritten) {
  LogTree tree(SparseBase());
  const std::string log = "logs/2023-05-17/big.log";
  std::string tail = "\n";
  tail += testing::TimeoutLine("slow.example.com");
  std::map<std::vector<std::string>, off_t> sizes;  // by the options that set the pace
  const std::string report =
      testing::Located("logs") + testing::Heading("2023-05-17") + testing::TimeoutFinding("slow.example.com");
  const std::vector<std::string> kCheck = {"-t", "vm", "-l", "logs"};
  const ProgressCase cases[] = {
      {"a terminal", kCheck, {}, Stderr::kTerminal, true},
      {"a dumb terminal", kCheck, {"TERM=dumb"}, Stderr::kTerminal, false},
      {"no TERM", kCheck, {"TERM="}, Stderr::kTerminal, false},
      {"-json", {"-json", "-t", "vm", "-l", "logs"}, {}, Stderr::kTerminal, false},
      {"standard error on a file", kCheck, {}, Stderr::kFile, false},
      {"standard error on a pipe", kCheck, {}, Stderr::kPipe, false},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.title);
    // A run that ends within a second says nothing of a line due after half a
    // second: the machine was quicker than it measured, and the file grows.
    off_t& size = sizes[c.args];
    if (size == 0) size = SizeReadIn(3.0, c.args);
    Seen seen;
    for (int attempt = 0; attempt < 4; ++attempt) {
      tree.Sparse(log, "", size, tail);
      seen = RunIn(c, tree);
      if (seen.shown || seen.seconds >= 1.0) break;
      size *= 2;
    }
    EXPECT_TRUE(seen.shown || seen.seconds >= 1.0) << "too fast to tell: " << seen.seconds << " s";
    EXPECT_EQ(seen.shown, c.shown) << seen.out;
    EXPECT_EQ(seen.escapes, c.shown);
    EXPECT_EQ(seen.status, 0) << seen.out;
    EXPECT_EQ(seen.err, "");
    if (c.args.front() != "-json") {
      EXPECT_EQ(seen.out, report);
    }
  }
}

// A run ended by a signal while its line shows takes the line with it: the
// shell's prompt must not land after a stale count.
TEST(Progress, GoneWhenASignalEndsTheRun) {
  LogTree tree(SparseBase());
  tree.Sparse("logs/2023-05-17/big.log", "", SizeReadIn(30.0), "\n");
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    TerminalPane pane({testing::QvPath(), "-t", "vm", "-l", "logs"}, tree.root);
    ASSERT_TRUE(pane.ok()) << pane.why();
    ASSERT_TRUE(TerminalPane::WaitFor([&] { return RE2::FullMatch(pane.LastLine(), kWalkLine) || pane.Ended(); },
                                      std::chrono::seconds(60)));
    ASSERT_FALSE(pane.Ended()) << "ended before its line showed: " << pane.Screen();
    ASSERT_TRUE(pane.Signal(sig));
    ASSERT_TRUE(TerminalPane::WaitFor([&] { return pane.Ended(); }, std::chrono::seconds(30)));
    EXPECT_EQ(pane.Status(), 128 + sig);
    // Past the report's first line only what the shell says of the signal, if anything.
    std::string screen = pane.Screen();
    EXPECT_TRUE(screen.starts_with(testing::Located("logs"))) << screen;
    EXPECT_FALSE(RE2::PartialMatch(screen, kWalkLine)) << screen;
  }
}

}  // namespace
}  // namespace qv
