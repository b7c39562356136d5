#include "check/scan_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace qv::check {
namespace {

// Files a batch holds: enough that handing it over costs a file little beside
// its own four system calls, few enough that a day's last batches still
// spread over the helpers.
constexpr size_t kBatchFiles = 32;

// How many bytes a helper reads before it adds them to the progress count.
constexpr int64_t kToldEvery = 1 << 20;

// How often the caller, waiting for a helper, lets progress be drawn.
constexpr std::chrono::milliseconds kWaitingTick{100};

// What ends a helper's scan when the pool goes: thrown from its read hook.
struct Cancelled {};

// The first line of path, empty where it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The processors the CPU quota of this process's cgroup allows, 0 for no
// bound: its own cgroup's cpu.max where /proc names it, else the root's, as
// a container sees its own there.
int CgroupProcessors() {
  std::ifstream cgroups("/proc/self/cgroup");
  std::string own;
  for (std::string line; std::getline(cgroups, line);) {
    if (line.rfind("0::", 0) == 0) own = line.substr(3);
  }
  if (!own.empty() && own != "/" && own.find("..") == std::string::npos) {
    if (int processors = QuotaProcessors(FirstLine("/sys/fs/cgroup" + own + "/cpu.max")); processors > 0) {
      return processors;
    }
  }
  return QuotaProcessors(FirstLine("/sys/fs/cgroup/cpu.max"));
}

}  // namespace

int QuotaProcessors(std::string_view cpu_max) {
  size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view quota_text = cpu_max.substr(0, space);
  std::string_view period_text = cpu_max.substr(space + 1);
  int64_t quota = 0;
  int64_t period = 0;
  if (std::from_chars(quota_text.data(), quota_text.data() + quota_text.size(), quota).ec != std::errc{} ||
      std::from_chars(period_text.data(), period_text.data() + period_text.size(), period).ec != std::errc{} ||
      quota <= 0 || period <= 0) {
    return 0;  // "max", or nothing that reads as a bound
  }
  return static_cast<int>(std::min<int64_t>((quota + period - 1) / period, 1 << 16));
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  int processors = CPU_COUNT(&set);
  if (int quota = CgroupProcessors(); quota > 0) processors = std::min(processors, quota);
  return processors;
}

int HelperThreads() { return std::clamp(UsableProcessors() - 1, 0, kMostHelpers);
}

ScanPool::ScanPool(const Scanner& scanner, scan::LineNumbers numbers, scan::ScanSpace& space,
                   const scan::ReadHook& on_read, Take take, int helpers, uint64_t hand_over,
                   std::atomic<int64_t>* bytes_read, std::function<void()> waiting,
                   std::atomic<int64_t>* files_opened)
    : scanner_(scanner),
      numbers_(numbers),
      space_(space),
      on_read_(on_read),
      take_(std::move(take)),
      helpers_(std::max(helpers, 0)),
      hand_over_(hand_over),
      bytes_read_(bytes_read),
      waiting_(std::move(waiting)),
      files_opened_(files_opened) {}

ScanPool::~ScanPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queued_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ScanPool::ProbeOwnTables() {
  probed_ = true;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
  UniqueFd self(static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0)));
  if (!self) return;  // an old kernel, or a filter that refuses it
  UniqueFd copy(static_cast<int>(syscall(SYS_pidfd_getfd, self.get(), self.get(), 0)));
  if (copy) self_ = std::move(self);
#endif
}

bool ScanPool::CopyDirectory(const LogFile& file, DirectoryCopy& copy) {
  if (copy.fd && copy.of == file.dir_fd && copy.path == file.dir_path) return true;
  copy.fd.reset();
  // The caller keeps the directory open until every file under it is taken,
  // so the descriptor it names is this directory's still.
#ifdef SYS_pidfd_getfd
  copy.fd.reset(static_cast<int>(syscall(SYS_pidfd_getfd, self_.get(), file.dir_fd, 0)));
#endif
  if (!copy.fd) return false;
  copy.of = file.dir_fd;
  copy.path = file.dir_path;
  return true;
}

void ScanPool::StartHelper() {
  if (!probed_) ProbeOwnTables();
  // Signals must reach the caller's thread alone: it blocks termination while
  // a child starts, and a helper with the signals open would take one then.
  // A thread inherits the mask of the one that starts it.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    threads_.reserve(static_cast<size_t>(helpers_));
    threads_.emplace_back([this] { Help(); });
  } catch (const std::exception&) {
    // Short of threads or memory: what no helper takes the caller scans, as on one core.
    helpers_ = static_cast<int>(threads_.size());
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ScanPool::Help() {
  // The table is copied as it stands: what the caller opens later is taken from it by need.
  DirectoryCopy copy;
  bool own_table = self_ && unshare(CLONE_FILES) == 0;
  std::optional<scan::ScanSpace> space;
  // Told in steps: an add per chunk to the counter the caller adds to as well
  // kept the processors passing its cache line back and forth.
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
    ++idle_;
    work_.wait(lock, [this] { return stop_.load() || !queued_.empty(); });
    --idle_;
    if (stop_) return;
    Part part = queued_.front();
    queued_.pop_front();
    lock.unlock();
    ScanPart(part, &space, on_read, own_table ? &copy : nullptr);
    tell();
    lock.lock();
  }
}

void ScanPool::ScanPart(Part part, std::optional<scan::ScanSpace>* own, const scan::ReadHook& on_read,
                        DirectoryCopy* copy) {
  int64_t opened_here = 0;
  for (size_t k = part.begin; k < part.end; ++k) {
    Job& job = part.batch->jobs[k];
    if (job.step) continue;
    if (stop_.load(std::memory_order_relaxed)) break;
    LogFile file = job.file;
    if (copy != nullptr && file.dir_fd != AT_FDCWD) {
      if (!CopyDirectory(file, *copy)) {
        // Short of descriptors, say: the caller opens the rest in its own table.
        {
          std::lock_guard lock(mutex_);
          for_caller_.push_back(Part{part.batch, k, part.end});
          ++part.batch->pending;
        }
        done_.notify_all();
        break;
      }
      file.dir_fd = copy->fd.get();
    }
    try {
      scan::ScanSpace& space = own == nullptr ? space_ : own->has_value() ? **own : own->emplace(scanner_.identifiers);
      OpenedLog opened = OpenLog(file, space);
      if (opened.fd) {
        if (own == nullptr && on_read) on_read(0);
        ++opened_here;
      }
      if (opened.fd && opened.size >= hand_over_ && own != nullptr && files_opened_ != nullptr) {
        // Long to read: counted now, so that progress names it while it is read.
        files_opened_->fetch_add(opened_here, std::memory_order_relaxed);
        opened_here = 0;
      }
      if (opened.fd && opened.size >= hand_over_ && k + 1 < part.end) {
        // Long to read: the files after it go to another thread meanwhile.
        {
          std::lock_guard lock(mutex_);
          queued_.push_front(Part{part.batch, k + 1, part.end});
          ++part.batch->pending;
        }
        work_.notify_one();
        part.end = k + 1;
      }
      job.scanned = grepFile(scanner_, space, file, std::move(opened), numbers_, on_read);
    } catch (...) {
      job.error = std::current_exception();
      break;  // nothing after an error is taken
    }
  }
  if (own != nullptr && files_opened_ != nullptr && opened_here > 0) {
    files_opened_->fetch_add(opened_here, std::memory_order_relaxed);
  }
  std::lock_guard lock(mutex_);
  FinishPart(part);
}

void ScanPool::FinishPart(const Part& part) {
  if (--part.batch->pending == 0) done_.notify_all();
}

void ScanPool::SendBatch() {
  if (!filling_ || !filling_->files) return;
  Batch& batch = *filling_;
  batches_.push_back(std::move(filling_));
  files_out_ += batch.jobs.size();
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    batch.pending = 1;
    queued_.push_back(Part{&batch, 0, batch.jobs.size()});
    start = idle_ == 0 && threads_.size() < static_cast<size_t>(helpers_);
  }
  if (start) StartHelper();
  work_.notify_one();
  if (waiting_) waiting_();
}

void ScanPool::Add(const LogFile& file) {
  if (helpers_ == 0 && batches_.empty() && !filling_) {
    // As a walk one file after the other: taken at once, errors thrown as they come.
    OpenedLog opened = OpenLog(file, space_);
    if (opened.fd && on_read_) on_read_(0);
    return take_(grepFile(scanner_, space_, file, std::move(opened), numbers_, on_read_));
  }
  if (!filling_) {
    filling_ = std::make_unique<Batch>();
    filling_->jobs.reserve(kBatchFiles);
  }
  filling_->jobs.emplace_back().file = file;
  filling_->files = true;
  if (filling_->jobs.size() < kBatchFiles) return;
  SendBatch();
  // Enough kept out to keep every helper busy; past that the caller helps.
  size_t most_out = kBatchFiles * (2 * static_cast<size_t>(helpers_) + 2);
  TakeReady([this, most_out] { return files_out_ > most_out; });
}

void ScanPool::Then(std::function<void()> step) {
  if (batches_.empty() && !filling_) return step();
  if (!filling_) filling_ = std::make_unique<Batch>();
  filling_->jobs.emplace_back().step = std::move(step);
  // A step ends its batch, so that what comes before it is taken without
  // waiting for what comes after.
  SendBatch();
}

void ScanPool::TakeUntil(const std::function<bool()>& enough) {
  TakeReady([&enough] { return !enough(); });
}

void ScanPool::Drain() {
  TakeReady([] { return true; });
}

void ScanPool::TakeReady(const std::function<bool()>& must_wait) {
  for (;;) {
    if (batches_.empty()) {
      if (!filling_) return;
      // Steps alone are run at once; files wait for a batch to fill unless asked for.
      if (filling_->files) {
        if (!must_wait()) return;
        SendBatch();
      } else {
        batches_.push_back(std::move(filling_));
      }
    }
    Batch& front = *batches_.front();
    {
      std::unique_lock lock(mutex_);
      while (front.pending > 0) {
        if (!must_wait()) return;
        if (!queued_.empty() || !for_caller_.empty()) {
          // Rather than wait, the caller scans what no helper has taken yet:
          // at a walk's end that keeps every thread busy to the last file.
          std::deque<Part>& from = for_caller_.empty() ? queued_ : for_caller_;
          Part part = from.front();
          from.pop_front();
          lock.unlock();
          ScanPart(part, nullptr, on_read_);
          lock.lock();
        } else if (filling_ && filling_->files) {
          lock.unlock();
          SendBatch();
          lock.lock();
        } else if (!done_.wait_for(lock, kWaitingTick, [&front] { return front.pending == 0; }) && waiting_) {
          lock.unlock();
          waiting_();
          lock.lock();
        }
      }
    }
    std::unique_ptr<Batch> taken = std::move(batches_.front());
    batches_.pop_front();
    if (taken->files) files_out_ -= taken->jobs.size();
    for (Job& job : taken->jobs) {
      if (job.error) std::rethrow_exception(job.error);
      if (job.step) {
        job.step();
      } else {
        take_(std::move(job.scanned));
      }
    }
  }
}

}  // namespace qv::check
