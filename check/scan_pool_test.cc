// The pool's helpers: they never take a signal meant for the run, and a pool
// dropped while a helper is deep in a huge file stops it at once; results and
// steps come back in the order added, whatever finishes first, and an open
// that fails is thrown after everything before it. That the walk's reports
// stay those of one file after the other is pinned end to end, in
// e2e/check/walk_test.cc.
#include "check/scan_pool.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <set>
#include <string>
#include <gtest/gtest.h>

#include "testing/loaded_tables.h"
#include "testing/log_tree.h"
#include "util/error.h"
#include "util/unique_fd.h"

namespace qv::check {
namespace {

// The threads of this process, by id.
std::set<std::string> Tasks() {
  std::set<std::string> tasks;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return tasks;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') tasks.insert(entry->d_name);
  }
  closedir(dir);
  return tasks;
}

// The signals task blocks, as /proc shows them.
sigset_t Blocked(const std::string& task) {
  std::ifstream status("/proc/self/task/" + task + "/status");
  sigset_t set;
  sigemptyset(&set);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    for (int sig = 1; sig <= 64; ++sig) {
      if (mask & (1ULL << (sig - 1))) sigaddset(&set, sig);
    }
  }
  return set;
}

struct Fixture {
  testing::LogTree tree;
  Scanner scanner = MakeScanner(testing::LoadedCatalogue());
  scan::ScanSpace space{scanner.identifiers};
  scan::ReadHook on_read;
  std::vector<FileScan> taken;

  // A pool of helpers that takes every file, results kept in taken.
  std::unique_ptr<ScanPool> Pool(int helpers) {
    return std::make_unique<ScanPool>(
        scanner, scan::LineNumbers::kSkip, space, on_read, [this](FileScan&& s) { taken.push_back(std::move(s)); },
        helpers, 1);
  }
  std::deque<std::string> paths;  // what each file added names, while the pool may hold it
  void Add(ScanPool& pool, const std::string& name) {
    const std::string& path = paths.emplace_back(tree.Path(name));
    pool.Add(LogFile{AT_FDCWD, {}, path.c_str(), DT_UNKNOWN, true, false});
  }
};

TEST(ScanPool, HelpersBlockTheSignalsThatEndARun) {
  Fixture f;
  f.tree.File("a.log", testing::kSkewLine);
  std::set<std::string> before = Tasks();
  std::unique_ptr<ScanPool> pool = f.Pool(2);
  f.Add(*pool, "a.log");
  pool->Drain();
  ASSERT_EQ(f.taken.size(), 1u);
  EXPECT_TRUE(f.taken[0].diagnosis);
  int helpers = 0;
  for (const std::string& task : Tasks()) {
    if (before.count(task) != 0) continue;
    ++helpers;
    sigset_t blocked = Blocked(task);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) EXPECT_TRUE(sigismember(&blocked, sig)) << sig;
  }
  // Started as batches go out, one while none is idle: here the first of two.
  EXPECT_GE(helpers, 1);
  EXPECT_LE(helpers, 2);
  // The caller's own mask is as it was.
  sigset_t mine;
  pthread_sigmask(SIG_SETMASK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGINT));
}

TEST(ScanPool, DroppedWhileAHelperReadsAHugeFileStopsAtOnce) {
  Fixture f;
  // 64 GiB of hole: seconds of reading, were the helper not stopped.
  f.tree.Sparse("huge.log", testing::kQuietLine, off_t{64} << 30, testing::kSkewLine);
  std::unique_ptr<ScanPool> pool = f.Pool(1);
  f.Add(*pool, "huge.log");
  pool->Then([] {});  // a step sends the batch before it out
  EXPECT_TRUE(f.taken.empty());  // handed over, not waited for
  auto start = std::chrono::steady_clock::now();
  pool.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(f.taken.empty());
}

TEST(ScanPool, WithoutHelpersEveryFileIsScannedByTheCaller) {
  Fixture f;
  f.tree.File("a.log", testing::kSkewLine);
  f.tree.File("b.log", testing::kQuietLine);
  std::set<std::string> before = Tasks();
  std::unique_ptr<ScanPool> pool = f.Pool(0);
  f.Add(*pool, "a.log");
  f.Add(*pool, "b.log");
  ASSERT_EQ(f.taken.size(), 2u);  // each at once, nothing left to drain
  EXPECT_TRUE(f.taken[0].diagnosis);
  EXPECT_FALSE(f.taken[1].diagnosis);
  EXPECT_EQ(Tasks(), before);
}

// One file to add, or a step between files.
struct Entry {
  std::string name;     // under the tree's root; empty for a step
  std::string content;  // what it holds; "link" makes it a link to nowhere
};

// What the pool hands back, one line each: a file's path or "clean", or the step's name.
std::vector<std::string> RunPool(Fixture& f, const std::vector<Entry>& entries, int helpers, uint64_t hand_over,
                                 std::string* error) {
  UniqueFd root(open(f.tree.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::deque<std::string> names;  // what each LogFile names, until its result is taken
  std::vector<std::string> seen;
  ScanPool pool(
      f.scanner, scan::LineNumbers::kSkip, f.space, f.on_read,
      [&](FileScan&& s) { seen.push_back(s.diagnosis ? s.diagnosis->file : "clean"); }, helpers, hand_over);
  try {
    for (const Entry& entry : entries) {
      if (entry.name.empty()) {
        pool.Then([&seen, step = entry.content] { seen.push_back(step); });
        continue;
      }
      const char* name = names.emplace_back(entry.name).c_str();
      pool.Add(LogFile{root.get(), f.tree.root, name, DT_UNKNOWN, true, false});
    }
    pool.Drain();
  } catch (const FatalError& e) {
    *error = e.what();
  }
  return seen;
}

TEST(ScanPool, HandsBackResultsAndStepsInTheOrderAdded) {
  Fixture f;
  // Seconds of reading at the front, so that everything after it is done first.
  f.tree.Sparse("slow.log", testing::kQuietLine, off_t{1} << 30, testing::kSkewLine);
  std::vector<Entry> many = {{"slow.log", ""}};
  std::vector<std::string> want = {f.tree.Path("slow.log")};
  // More than a few batches of small files, findings in some, steps between.
  for (int k = 0; k < 150; ++k) {
    std::string name = "f" + std::to_string(1000 + k) + ".log";
    bool finds = k % 3 == 0;
    f.tree.File(name, finds ? testing::kSkewLine : testing::kQuietLine);
    many.push_back({name, ""});
    want.push_back(finds ? f.tree.Path(name) : "clean");
    if (k % 40 == 7) {
      many.push_back({"", "step " + std::to_string(k)});
      want.push_back("step " + std::to_string(k));
    }
  }
  many.push_back({"", "last"});
  want.push_back("last");
  // Behind queued files, an open that fails: thrown after everything before it.
  f.tree.Link("dangling.log", "nowhere.log");
  std::vector<Entry> failing(many.begin(), many.begin() + 60);
  failing.push_back({"dangling.log", ""});
  failing.insert(failing.end(), many.begin() + 60, many.end());
  std::vector<std::string> want_failing(want.begin(), want.begin() + 60);
  const struct {
    std::string title;
    int helpers;
    uint64_t hand_over;
  } cases[] = {
      {"one file after the other", 0, kHandOverSize},
      {"one helper", 1, kHandOverSize},
      {"many helpers", 6, kHandOverSize},
      {"many helpers, every file handing the rest on", 6, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string error;
    EXPECT_EQ(RunPool(f, many, c.helpers, c.hand_over, &error), want);
    EXPECT_EQ(error, "");
    EXPECT_EQ(RunPool(f, failing, c.helpers, c.hand_over, &error), want_failing);
    EXPECT_EQ(error, "open " + f.tree.Path("dangling.log") + ": no such file or directory");
  }
}

TEST(ScanPool, QuotaProcessors) {
  const struct {
    std::string cpu_max;
    int processors;
  } cases[] = {
      {"max 100000", 0}, {"150000 100000", 2}, {"100000 100000", 1}, {"50000 100000", 1},
      {"", 0},           {"garbage", 0},       {"0 100000", 0},      {"400000 100000", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotaProcessors(c.cpu_max), c.processors) << c.cpu_max;
}

}  // namespace
}  // namespace qv::check
