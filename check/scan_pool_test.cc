// The pool's helpers: they never take a signal meant for the run, and a pool
// dropped while a helper is deep in a huge file stops it at once. That results
// come back in the order of the files is pinned end to end, in
// e2e/check/walk_test.cc.
#include "check/scan_pool.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <gtest/gtest.h>

#include "testing/loaded_tables.h"
#include "testing/log_tree.h"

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
  void Add(ScanPool& pool, const std::string& name) {
    std::string path = tree.Path(name);
    LogFile file{AT_FDCWD, {}, path.c_str(), DT_UNKNOWN, true};
    OpenedLog opened = OpenLog(file);
    pool.Add(file, opened);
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
  EXPECT_EQ(helpers, 2);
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

}  // namespace
}  // namespace qv::check
