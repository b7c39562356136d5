// The files of a day scanned on the cores the process may use: a large file
// goes to a helper thread while the caller opens and scans the next ones, and
// every result is handed back in the order the files were added, as the walk
// would have made them one after the other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "check/grep_file.h"

namespace qv::check {

// Below this a file is scanned by the caller: handing it over would cost more
// than it saves, and a tree of small files keeps its system calls per file.
inline constexpr uint64_t kHandOverSize = 1 << 20;

// The processors this process may run on (its affinity); 0 where the kernel will not say.
int UsableProcessors();

// Threads beside the caller's worth starting: one fewer than the processors the
// process may run on, at most three; none when it is pinned to one.
int HelperThreads();

class ScanPool {
 public:
  // Each result, in the order its file was added; runs on the caller's thread.
  using Take = std::function<void(FileScan&&)>;

  // helpers: threads started when a file first needs one (0: every file is
  // scanned by the caller, with space and on_read). hand_over: the size from
  // which a file may go to one. bytes_read, if given, counts what the helpers
  // read, for progress; waiting, if set, is called every tenth of a second
  // while the caller waits for a helper. Everything given outlives the pool.
  ScanPool(const Scanner& scanner, scan::LineNumbers numbers, scan::ScanSpace& space, const scan::ReadHook& on_read,
           Take take, int helpers = HelperThreads(), uint64_t hand_over = kHandOverSize,
           std::atomic<int64_t>* bytes_read = nullptr, std::function<void()> waiting = {});
  // Cancels what the helpers scan, at their next chunk, and joins them.
  ~ScanPool();
  ScanPool(const ScanPool&) = delete;
  ScanPool& operator=(const ScanPool&) = delete;

  // Scans what OpenLog made of file through grepFile: queued for a helper
  // when it is large enough and one is free to take it next, else here. Hands over every
  // result now complete from the front. An error of this file's scan, or of
  // an earlier one, is thrown once every result before it has been handed
  // over, as a walk one file after the other would have thrown it.
  void Add(const LogFile& file, OpenedLog& opened);

  // Waits for every result still out and hands it over, throwing as Add does.
  void Drain();

 private:
  struct Job {
    LogFile file;      // as added; once handed over, names path, which outlives the day's listing
    std::string path;  // the path the run names a file handed over by
    OpenedLog opened;
    FileScan scanned;
    std::exception_ptr error;
    bool done = false;  // under mutex_ once handed to a helper
  };

  bool StartHelpers();
  bool HandOver(const LogFile& file, OpenedLog& opened);
  // The scan of file by the caller, with its space and hook: thrown, or kept in a job.
  FileScan ScanHere(const LogFile& file, OpenedLog& opened);
  void ScanJobHere(Job& job);
  void Help();
  void TakeReady(bool wait_all);

  const Scanner& scanner_;
  scan::LineNumbers numbers_;
  scan::ScanSpace& space_;
  const scan::ReadHook& on_read_;
  Take take_;
  int helpers_;
  uint64_t hand_over_;
  std::atomic<int64_t>* bytes_read_;
  std::function<void()> waiting_;

  std::deque<Job> jobs_;  // added, not yet handed over; references stay valid while helpers hold them
  std::mutex mutex_;
  std::condition_variable work_;  // a job queued, or stop
  std::condition_variable done_;  // a helper finished a job
  std::deque<Job*> queued_;       // for a helper, or the caller while it waits; under mutex_
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace qv::check
