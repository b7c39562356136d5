#include "check/scan_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace qv::check {
namespace {

// Results kept back behind one a helper still scans: enough to keep both busy
// on a day of many files, few enough that memory does not grow with the day.
constexpr size_t kMostWaiting = 64;

// How many bytes a helper reads before it adds them to the progress count.
constexpr int64_t kToldEvery = 1 << 20;

// How often the caller, waiting for a helper, lets progress be drawn.
constexpr std::chrono::milliseconds kWaitingTick{100};

// What ends a helper's scan when the pool goes: thrown from its read hook.
struct Cancelled {};

}  // namespace

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

int HelperThreads() {
  int processors = UsableProcessors();
  return processors == 0 ? 0 : std::clamp(processors, 1, 4) - 1;
}

ScanPool::ScanPool(const Scanner& scanner, scan::LineNumbers numbers, scan::ScanSpace& space,
                   const scan::ReadHook& on_read, Take take, int helpers, uint64_t hand_over,
                   std::atomic<int64_t>* bytes_read, std::function<void()> waiting)
    : scanner_(scanner),
      numbers_(numbers),
      space_(space),
      on_read_(on_read),
      take_(std::move(take)),
      helpers_(helpers),
      hand_over_(hand_over),
      bytes_read_(bytes_read),
      waiting_(std::move(waiting)) {}

ScanPool::~ScanPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queued_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool ScanPool::StartHelpers() {
  if (!threads_.empty()) return true;
  if (helpers_ <= 0) return false;
  // Signals must reach the caller's thread alone: it blocks termination while
  // a child starts, and a helper with the signals open would take one then.
  // A thread inherits the mask of the one that starts it.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    threads_.reserve(static_cast<size_t>(helpers_));
    for (int k = 0; k < helpers_; ++k) threads_.emplace_back([this] { Help(); });
  } catch (const std::exception&) {
    // Short of threads or memory: the files are scanned here, as they would be on one core.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  helpers_ = static_cast<int>(threads_.size());
  return helpers_ > 0;
}

bool ScanPool::HandOver(const LogFile& file, OpenedLog& opened) {
  {
    std::lock_guard lock(mutex_);
    if (queued_.size() >= threads_.size()) return false;
  }
  Job& job = jobs_.emplace_back();
  // Where the walk ends by an error, the day's listing may go before the helper stops.
  job.path = PathOf(file);
  job.file = LogFile{AT_FDCWD, {}, job.path.c_str(), file.type, file.listed};
  job.opened = std::move(opened);
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(&job);
  }
  work_.notify_one();
  return true;
}

void ScanPool::Help() {
  std::optional<scan::ScanSpace> space;  // made on the first job, so that its failure is that job's
  // Told in steps: an add per chunk to the counter the caller adds to as well
  // kept the two processors passing its cache line back and forth.
  int64_t untold = 0;
  auto tell = [this, &untold] {
    if (bytes_read_ != nullptr && untold > 0) bytes_read_->fetch_add(untold, std::memory_order_relaxed);
    untold = 0;
  };
  scan::ReadHook on_read = [this, &untold, &tell](size_t bytes) {
    if (stop_.load(std::memory_order_relaxed)) throw Cancelled{};
    untold += static_cast<int64_t>(bytes);
    if (untold >= kToldEvery) tell();
  };
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_.load() || !queued_.empty(); });
    if (stop_) return;
    Job* job = queued_.front();
    queued_.pop_front();
    lock.unlock();
    try {
      if (!space) space.emplace(scanner_.identifiers);
      job->scanned = grepFile(scanner_, *space, job->file, std::move(job->opened), numbers_, on_read);
    } catch (...) {
      job->error = std::current_exception();
    }
    tell();
    lock.lock();
    job->done = true;
    done_.notify_all();
  }
}

FileScan ScanPool::ScanHere(const LogFile& file, OpenedLog& opened) {
  return grepFile(scanner_, space_, file, std::move(opened), numbers_, on_read_);
}

void ScanPool::ScanJobHere(Job& job) {
  try {
    job.scanned = ScanHere(job.file, job.opened);
  } catch (...) {
    job.error = std::current_exception();
  }
}

void ScanPool::Add(const LogFile& file, OpenedLog& opened) {
  if (opened.fd && opened.size >= hand_over_ && StartHelpers() && HandOver(file, opened)) {
    TakeReady(false);
    return;
  }
  // Nothing is out: taken at once, as without helpers, errors thrown as they come.
  if (jobs_.empty()) return take_(ScanHere(file, opened));
  Job& job = jobs_.emplace_back();
  job.file = file;
  job.opened = std::move(opened);
  ScanJobHere(job);
  job.done = true;
  TakeReady(job.error != nullptr);
}

void ScanPool::Drain() { TakeReady(true); }

void ScanPool::TakeReady(bool wait_all) {
  while (!jobs_.empty()) {
    Job& job = jobs_.front();
    {
      std::unique_lock lock(mutex_);
      if (!job.done && !wait_all && jobs_.size() <= kMostWaiting) return;
      while (!job.done) {
        // Rather than wait, the caller scans a file no helper has taken yet:
        // at a day's end that keeps both busy to the last file.
        if (!queued_.empty()) {
          Job* waiting_job = queued_.front();
          queued_.pop_front();
          lock.unlock();
          ScanJobHere(*waiting_job);
          lock.lock();
          waiting_job->done = true;
        } else if (!done_.wait_for(lock, kWaitingTick, [&job] { return job.done; }) && waiting_) {
          lock.unlock();
          waiting_();
          lock.lock();
        }
      }
    }
    Job taken = std::move(job);
    jobs_.pop_front();
    if (taken.error) std::rethrow_exception(taken.error);
    take_(std::move(taken.scanned));
  }
}

}  // namespace qv::check
