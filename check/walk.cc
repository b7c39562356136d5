#include "check/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>

#include "check/scan_pool.h"
#include "util/c_handle.h"
#include "util/error.h"
#include "util/regular_file.h"
#include "util/unique_fd.h"

namespace qv::check {
namespace {

// The entries of a directory but "." and "..", ascending byte order, their
// names in one buffer: reused directory after directory, a listing of
// thousands of files costs no allocation per file.
struct Listing {
  struct Entry {
    size_t at = 0;    // where its name starts in names
    size_t size = 0;  // the name's length
    unsigned char type = DT_UNKNOWN;  // as listed (d_type)
  };
  std::string names;  // each name followed by a NUL
  std::vector<Entry> entries;

  const char* Name(const Entry& entry) const { return names.data() + entry.at; }
  std::string_view View(const Entry& entry) const { return {names.data() + entry.at, entry.size}; }
  // Whether an entry satisfies pred.
  template <typename Pred>
  bool Holds(Pred pred) const {
    return std::any_of(entries.begin(), entries.end(), pred);
  }
};

using Directory = CHandle<DIR, closedir>;

// fd, open on the directory the run names path, as a stream.
Directory AsDirectory(UniqueFd fd, const std::string& path) {
  Directory dir(fdopendir(fd.get()));
  if (!dir) throw OpError("open", path, errno);
  fd.release();
  return dir;
}

// The directory at path, links followed.
Directory OpenDirectory(const std::string& path) {
  UniqueFd fd(openat(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throw OpError("open", path, errno);
  return AsDirectory(std::move(fd), path);
}

// A day directory dir_fd's listing named name, which the run names path; none
// if it vanished since. A day is what the listing said, a directory: one
// renamed away and back is opened anew (up to kOpenTries opens), but a name
// gone, or now a file or a link, is a day no longer there. A link is not
// followed, as the listing would not have taken it for a day.
Directory OpenDay(int dir_fd, const char* name, const std::string& path) {
  for (int tries = 1;; ++tries) {
    UniqueFd fd(openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return AsDirectory(std::move(fd), path);
    int error = errno;
    if (error != ENOENT && error != ENOTDIR) throw OpError("open", path, error);
    if (LookAgain(dir_fd, name) != EntryNow::kDirectory || tries == kOpenTries) return nullptr;
  }
}

// Some file systems list no types: ask for the entry's own. An entry that
// vanished since the listing is of no type; any other failure must not
// quietly drop a day, so it ends the run like a listing failure.
unsigned char OwnType(DIR* dir, const std::string& path, const dirent& entry) {
  struct stat info {};
  if (fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) return IFTODT(info.st_mode);
  if (errno == ENOENT) return DT_UNKNOWN;
  throw OpError("open", path + "/" + entry.d_name, errno);
}

// Lists dir, named path, into listing. own_types: an entry the listing gives
// no type for is asked for its own (a link is a link), else it stays DT_UNKNOWN.
void List(DIR* dir, const std::string& path, bool own_types, Listing& listing) {
  listing.names.clear();
  listing.entries.clear();
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN && own_types) type = OwnType(dir, path, *entry);
    listing.entries.push_back({listing.names.size(), name.size(), type});
    listing.names.append(name).push_back('\0');
  }
  if (errno != 0) throw OpError("open", path, errno);
  std::sort(listing.entries.begin(), listing.entries.end(),
            [&](const Listing::Entry& a, const Listing::Entry& b) { return listing.View(a) < listing.View(b); });
}

// A day directory out for scanning: what its files' names and results need
// until the last of them is taken.
struct DayOut {
  Directory dir;
  bool short_read_ends = false;  // ShortReadEnds of dir
  std::string path;
  Listing files;
  DailyDiagnosis day;
};

// What every file of one walk is scanned with.
struct Walk {
  const Scanner& scanner;
  const std::string& agent_path;
  scan::LineNumbers numbers;
  scan::ScanSpace space;  // reused file after file
  const WalkObserver& observer;
  WalkProgress progress;
  scan::ReadHook on_read;  // counts into progress and tells observer.read; unset without it
  std::atomic<int64_t> bytes_read{0};    // by this thread and the pool's, for progress
  std::atomic<int64_t> files_opened{0};  // likewise
  ScanPool* pool = nullptr;              // opens and scans every file, results in their order
  DailyDiagnosis* day = nullptr;         // where the pool's results go: the day being taken
  Report* report = nullptr;              // and the walk's report
  std::deque<DayOut> days{};             // listed, not yet taken whole, oldest last
  kinds::RunKinds* unknown = nullptr;    // every file's unknown error lines, merged in the order of the files
};

// Adds each finding of file to the day's tallies, then drops those an earlier
// file of the day already holds: only the first is ever printed, so keeping
// them all would let memory grow with the number of files. A tally keeps
// counts, one position, the addresses and the endpoints, whatever the files;
// the finding kept gives its addresses and endpoints up to it.
void TallyAndDropRepeats(FileDiagnosis& file, std::map<std::string, ProblemTally>& tallies) {
  std::erase_if(file.diagInfo, [&](Diagnosis& diagnosis) {
    auto [at, first] = tallies.try_emplace(diagnosis.recipe->Identifier);
    at->second.lines += diagnosis.count;
    at->second.files += 1;
    MergeAddresses(at->second.addresses, diagnosis.addresses);
    diagnosis.addresses = {};
    MergeEndpoints(at->second.endpoints, diagnosis.endpoints);
    diagnosis.endpoints = {};
    return !first;
  });
}

// Tells failure as it happens, while the walk of a large tree goes on, and keeps it.
void TellFailure(Walk& walk, ReadFailure failure, Report& report) {
  if (walk.observer.read_failed) walk.observer.read_failed(failure);
  report.read_errors.push_back(std::move(failure));
}

// Adds what one file's scan made to the day, in the order of the files.
void Take(Walk& walk, FileScan&& scanned) {
  if (scanned.read_error) TellFailure(walk, std::move(*scanned.read_error), *walk.report);
  if (scanned.unknown) {
    walk.unknown->Merge(std::move(scanned.unknown->kinds), RelativePath(scanned.unknown->file, walk.agent_path),
                       walk.day->date);
  }
  if (!scanned.diagnosis) return;
  TallyAndDropRepeats(*scanned.diagnosis, walk.day->tallies);
  if (!scanned.diagnosis->diagInfo.empty()) walk.day->fileDiagList.push_back(std::move(*scanned.diagnosis));
}

Report WalkDatabaseLayout(Walk& walk, DIR* top, const Listing& listing) {
  Report report;
  DailyDiagnosis day;
  walk.day = &day;
  walk.report = &report;
  bool listed = listing.Holds([&](const Listing::Entry& entry) { return listing.View(entry) == "agent.log"; });
  walk.pool->Add(LogFile{dirfd(top), walk.agent_path, "agent.log", DT_UNKNOWN, listed, false});
  walk.pool->Drain();
  if (!day.fileDiagList.empty()) report.dailyDiagInfo.push_back(std::move(day));
  return report;
}

// Whether entry of the directory open as dir_fd, listed as a symbolic link,
// leads to a directory.
bool LinksToDirectory(int dir_fd, const char* name) {
  struct stat info {};
  return fstatat(dir_fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// Days listed ahead of the one whose results are being taken: one a thread,
// so that days of one file each keep every helper busy (three ran a tree of
// 1,000 such days at a third of the speed), few enough that the descriptors
// and listings held stay few.
constexpr size_t kDaysAhead = kMostHelpers + 1;

// Lists the day directory entry names, which the run names day_path, into a
// day out, or tells it vanished, in the walk's order. A failure to open or
// list it is thrown after the results of every file before it.
DayOut* ListDay(Walk& walk, DIR* top, const Listing::Entry& entry, const Listing& listing, Report& report) {
  std::string date(listing.View(entry));
  std::string day_path = walk.agent_path + "/" + date;
  try {
    Directory dir = OpenDay(dirfd(top), listing.Name(entry), day_path);
    if (!dir) {
      walk.pool->Then([&walk, &report, day_path] { TellFailure(walk, ReadFailure{day_path, "", true}, report); });
      return nullptr;
    }
    DayOut& out = walk.days.emplace_back();
    out.dir = std::move(dir);
    out.short_read_ends = ShortReadEnds(dirfd(out.dir.get()));
    out.path = std::move(day_path);
    out.day.date = std::move(date);
    List(out.dir.get(), out.path, false, out.files);
    return &out;
  } catch (...) {
    walk.pool->Drain();
    throw;
  }
}

// Each day directory, newest first: every entry is opened by its name under
// the day's descriptor (OpenLog, which opens regular files only) and scanned
// through grepFile by the pool, the next days listed and given to it while
// the last one's results still come in. A sub-directory is passed over, never
// entered; so is a link to a directory where the days are, but told, as it
// reads like a day that was read.
Report WalkDatedLayout(Walk& walk, DIR* top, const Listing& listing) {
  Report report;
  walk.report = &report;
  auto holds = [&](unsigned char type) {
    return listing.Holds([type](const Listing::Entry& entry) { return entry.type == type; });
  };
  report.no_day_directories = !holds(DT_DIR) && holds(DT_REG);
  for (auto entry = listing.entries.rbegin(); entry != listing.entries.rend(); ++entry) {
    if (entry->type == DT_LNK && walk.observer.linked_day && LinksToDirectory(dirfd(top), listing.Name(*entry))) {
      std::string path = walk.agent_path + "/" + std::string(listing.View(*entry));
      walk.pool->Then([&walk, path] { walk.observer.linked_day(path); });
    }
    if (entry->type != DT_DIR) continue;
    walk.pool->TakeUntil([&walk] { return walk.days.size() < kDaysAhead; });
    if (walk.on_read) walk.progress.day = std::string(listing.View(*entry));
    DayOut* out = ListDay(walk, top, *entry, listing, report);
    if (out == nullptr) continue;
    if (report.days_present++ == 0) report.newest_day = out->day.date;
    report.days_read.push_back(out->day.date);
    walk.pool->Then([&walk, out] { walk.day = &out->day; });
    for (const Listing::Entry& file : out->files.entries) {
      walk.pool->Add(
          LogFile{dirfd(out->dir.get()), out->path, out->files.Name(file), file.type, true, out->short_read_ends});
    }
    walk.pool->Then([&walk, &report] {
      DailyDiagnosis& day = walk.days.front().day;
      if (!day.fileDiagList.empty()) report.dailyDiagInfo.push_back(std::move(day));
      walk.day = nullptr;
      walk.days.pop_front();
    });
  }
  walk.pool->Drain();
  return report;
}

}  // namespace

bool SingleFileLayout(const SourceType& source_type) { return source_type.kind == SourceKind::kDb; }

std::string RelativePath(std::string_view path, std::string_view agent_path) {
  return std::string(path.substr(agent_path.size() + 1));
}

std::string RelativePath(const FileDiagnosis& file, std::string_view agent_path) {
  return RelativePath(file.file, agent_path);
}

Report WalkLogs(const Scanner& scanner, const std::string& agent_path, const SourceType& source_type,
                scan::LineNumbers numbers, const WalkObserver& observer) {
  // Listed for every layout, so an unreadable directory fails before agent.log is tried.
  Directory top = OpenDirectory(agent_path);
  Listing listing;
  List(top.get(), agent_path, true, listing);
  Walk walk{scanner, agent_path, numbers, scan::ScanSpace(scanner.identifiers), observer, WalkProgress{}, {}};
  kinds::RunKinds unknown(scanner.keep_places);
  walk.unknown = &unknown;
  std::function<void()> waiting;
  if (observer.read) {
    walk.on_read = [&walk](size_t bytes) {
      if (bytes == 0) walk.files_opened.fetch_add(1, std::memory_order_relaxed);  // a file was opened
      walk.progress.files = walk.files_opened.load(std::memory_order_relaxed);
      walk.progress.bytes = walk.bytes_read.fetch_add(static_cast<int64_t>(bytes)) + static_cast<int64_t>(bytes);
      walk.observer.read(walk.progress);
    };
    waiting = [&walk] {
      walk.progress.files = walk.files_opened.load(std::memory_order_relaxed);
      walk.progress.bytes = walk.bytes_read.load();
      walk.observer.read(walk.progress);
    };
  }
  // Declared after walk, so that its helpers are joined before anything they use goes.
  ScanPool pool(
      scanner, numbers, walk.space, walk.on_read, [&walk](FileScan&& scanned) { Take(walk, std::move(scanned)); },
      HelperThreads(), kHandOverSize, observer.read ? &walk.bytes_read : nullptr, std::move(waiting),
      observer.read ? &walk.files_opened : nullptr);
  walk.pool = &pool;
  Report report = SingleFileLayout(source_type) ? WalkDatabaseLayout(walk, top.get(), listing)
                                                : WalkDatedLayout(walk, top.get(), listing);
  report.unknown = unknown.Result();
  return report;
}

}  // namespace qv::check
