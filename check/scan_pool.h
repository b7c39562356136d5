// Every file of a walk opened and scanned on the processors the process may
// use, small files in batches and the next day's beside the last one's; every
// result, and every step given between them, handed back in the order added.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "check/grep_file.h"

namespace qv::check {

// From this size a helper that opened a file hands the rest of its batch to
// another before it reads: a large file must not hold the small ones behind it.
inline constexpr uint64_t kHandOverSize = 1 << 20;

// The processors this process may run on: its affinity, bounded by the CPU
// quota of its cgroup; 0 where the kernel will not say.
int UsableProcessors();

// Threads beside the caller's worth starting: one fewer than the processors
// the process may use (UsableProcessors), at most kMostHelpers; none when it
// may use one.
inline constexpr int kMostHelpers = 15;
int HelperThreads();

// The processors a quota of quota microseconds per period allows, rounded up:
// the contents of a cgroup v2 cpu.max ("max 100000" or "150000 100000"), or 0
// where it sets no bound or cannot be read.
int QuotaProcessors(std::string_view cpu_max);

class ScanPool {
 public:
  // Each result, in the order its file was added; runs on the caller's thread.
  using Take = std::function<void(FileScan&&)>;

  // helpers: threads started as the files need them (0: every file is opened
  // and scanned by the caller at once, with space and on_read, as a walk one
  // file after the other does). hand_over: see kHandOverSize. bytes_read and
  // files_opened, if given, count what the helpers read and open, for
  // progress; waiting, if set, is called as batches go out and every tenth of
  // a second while the caller waits for a helper. Everything given outlives
  // the pool.
  ScanPool(const Scanner& scanner, scan::LineNumbers numbers, scan::ScanSpace& space, const scan::ReadHook& on_read,
           Take take, int helpers = HelperThreads(), uint64_t hand_over = kHandOverSize,
           std::atomic<int64_t>* bytes_read = nullptr, std::function<void()> waiting = {},
           std::atomic<int64_t>* files_opened = nullptr);
  // Cancels what the helpers scan, at their next chunk or file, and joins them.
  ~ScanPool();
  ScanPool(const ScanPool&) = delete;
  ScanPool& operator=(const ScanPool&) = delete;

  // Opens file with OpenLog and scans it with grepFile, here or on a helper;
  // what file names (its directory's descriptor, path and name) must stay as
  // it is until its result is taken. Hands over every result now complete
  // from the front. An error of this file's open or scan, or of an earlier
  // one, is thrown once every result before it has been handed over, as a
  // walk one file after the other would have thrown it.
  void Add(const LogFile& file);

  // Runs step on the caller's thread once every result added before it has
  // been handed over, and before any added after it.
  void Then(std::function<void()> step);

  // Hands over results, waiting for them, until enough() holds (checked after
  // each result or step taken) or none is left; throws as Add does.
  void TakeUntil(const std::function<bool()>& enough);

  // Waits for every result still out and hands it over, throwing as Add does.
  void Drain();

 private:
  // One file, or a step between files.
  struct Job {
    LogFile file;
    FileScan scanned;
    std::exception_ptr error;
    std::function<void()> step;  // set for a step: nothing to scan
  };
  // Files added one after the other, scanned by one thread unless a large one
  // hands the rest on; jobs fixed once the batch is out.
  struct Batch {
    std::vector<Job> jobs;
    int pending = 0;     // parts out, under mutex_
    bool files = false;  // holds a file, not steps alone
  };
  // Part of a batch, for one thread.
  struct Part {
    Batch* batch = nullptr;
    size_t begin = 0;
    size_t end = 0;
  };
  // A helper's own descriptor of the day directory its files are opened
  // under, taken from the caller's table where the helper keeps its own.
  struct DirectoryCopy {
    int of = -1;  // the caller's descriptor
    std::string path;
    UniqueFd fd;
  };

  // Opens and scans the files of part, results or the first error kept in
  // their jobs; a large file hands the rest on first. own: a helper's space,
  // made on its first file so that its failure is that file's; null for the
  // caller, which scans with space_ and on_read_. copy: a helper's with a
  // descriptor table of its own, which opens through it; where it cannot be
  // had, the rest of the part is left to the caller.
  void ScanPart(Part part, std::optional<scan::ScanSpace>* own, const scan::ReadHook& on_read,
                DirectoryCopy* copy = nullptr);
  // Whether copy now holds the directory file is opened under.
  bool CopyDirectory(const LogFile& file, DirectoryCopy& copy);
  void FinishPart(const Part& part);  // under mutex_
  void SendBatch();
  void StartHelper();
  void ProbeOwnTables();
  void Help();
  // Takes from the front; waits while must_wait() and nothing is complete.
  void TakeReady(const std::function<bool()>& must_wait);

  const Scanner& scanner_;
  scan::LineNumbers numbers_;
  scan::ScanSpace& space_;
  const scan::ReadHook& on_read_;
  Take take_;
  int helpers_;
  uint64_t hand_over_;
  std::atomic<int64_t>* bytes_read_;
  std::function<void()> waiting_;
  std::atomic<int64_t>* files_opened_;

  std::unique_ptr<Batch> filling_;                 // being added to, the caller's alone
  std::deque<std::unique_ptr<Batch>> batches_;     // out, in order; references stay valid while helpers hold them
  size_t files_out_ = 0;                           // files in batches_, the caller's alone
  std::mutex mutex_;
  std::condition_variable work_;  // a part queued, or stop
  std::condition_variable done_;  // a part finished
  std::deque<Part> queued_;       // for a helper, or the caller while it waits; under mutex_
  std::deque<Part> for_caller_;   // what a helper could not open; under mutex_
  int idle_ = 0;                  // helpers waiting for a part; under mutex_
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  // Where the kernel lets a helper take a descriptor from the caller's table
  // (pidfd_getfd), each helper keeps a table of its own: threads opening and
  // closing files in one shared table spent half their time on its lock.
  UniqueFd self_;  // a pidfd of this process, then
  bool probed_ = false;
};

}  // namespace qv::check
