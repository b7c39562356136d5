#include "inspect/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "util/quote.h"
#include "inspect/address.h"
#include "util/c_handle.h"
#include "util/error.h"
#include "util/output.h"

namespace qv::inspect {
namespace {

struct DirEntry {
  std::string name;
  bool is_directory = false;  // the entry's own type: a link to a directory is not one
};

// Some file systems list no types: ask for the entry's own. An entry that
// vanished since the listing is no directory; any other failure must not
// quietly drop a day, so it ends the run like a listing failure.
bool EntryIsDirectory(DIR* dir, const std::string& path, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info {};
  if (fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return S_ISDIR(info.st_mode);
  }
  if (errno == ENOENT) return false;
  throw OpError("open", path + "/" + entry.d_name, errno);
}

// The entries of path but "." and "..", ascending byte order.
std::vector<DirEntry> ListDirectory(const std::string& path) {
  CHandle<DIR, closedir> dir(opendir(path.c_str()));
  if (!dir) throw OpError("open", path, errno);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), EntryIsDirectory(dir.get(), path, *entry)});
  }
  if (errno != 0) throw OpError("open", path, errno);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// What every file of one walk is scanned with.
struct Walk {
  const Scanner& scanner;
  const std::string& agent_path;
  scan::LineNumbers numbers;
  scan::ScanSpace space;  // reused file after file
};

// Adds each finding of file to the day's tallies, then drops those an earlier
// file of the day already holds: only the first is ever printed, and each may
// carry 64 KiB of line, so keeping them all would let memory grow with the
// number of files. A tally keeps counts and one position, whatever the files.
void TallyAndDropRepeats(FileDiagnosis& file, std::map<std::string, ProblemTally>& tallies) {
  std::erase_if(file.diagInfo, [&](const Diagnosis& diagnosis) {
    auto [at, first] = tallies.try_emplace(diagnosis.recipe.Identifier);
    at->second.lines += diagnosis.count;
    at->second.files += 1;
    return !first;
  });
}

// Scans the file at relative_path under the log directory into day. A read
// that fails is said as it happens, while the walk of a large tree goes on.
void ScanInto(Walk& walk, const std::string& relative_path, DailyDiagnosis& day, Report& report) {
  FileScan scanned = grepFile(walk.scanner, walk.space, walk.agent_path + "/" + relative_path, walk.numbers);
  if (scanned.read_error) {
    Err(FatalLine(FatalError("read", scanned.read_error->path, scanned.read_error->cause)));
    report.read_errors.push_back(std::move(*scanned.read_error));
  }
  if (!scanned.diagnosis) return;
  TallyAndDropRepeats(*scanned.diagnosis, day.tallies);
  if (!scanned.diagnosis->diagInfo.empty()) day.fileDiagList.push_back(std::move(*scanned.diagnosis));
}

Report WalkDatabaseLayout(Walk& walk) {
  Report report;
  DailyDiagnosis day;
  ScanInto(walk, "agent.log", day, report);
  if (!day.fileDiagList.empty()) report.dailyDiagInfo.push_back(std::move(day));
  return report;
}

// Scans every entry of each day directory, files and sub-directories alike.
Report WalkDatedLayout(Walk& walk, const std::vector<DirEntry>& listing) {
  Report report;
  for (auto entry = listing.rbegin(); entry != listing.rend(); ++entry) {
    if (!entry->is_directory) continue;
    DailyDiagnosis day{{}, entry->name, {}};
    for (const DirEntry& file : ListDirectory(walk.agent_path + "/" + day.date)) {
      ScanInto(walk, day.date + "/" + file.name, day, report);
    }
    if (!day.fileDiagList.empty()) report.dailyDiagInfo.push_back(std::move(day));
  }
  return report;
}

// "1 line", "17 lines".
std::string Counted(int64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A path as it is, or quoted when it holds a line feed or another byte that
// would not show as itself: the tally line must stay one line.
std::string ShownPath(const std::string& path) {
  std::string quoted = Quote(path);
  return quoted == "\"" + path + "\"" ? path : quoted;
}

// "  17 lines in 3 files; first at 2023-05-17/agent.1.log:5512\n": the tally,
// then the finding's own file (as opened under agent_path) and line.
std::string TallyLine(const ProblemTally& tally, std::string_view agent_path, const FileDiagnosis& file,
                      const Diagnosis& diagnosis) {
  return "  " + Counted(tally.lines, "line") + " in " + Counted(tally.files, "file") + "; first at " +
         ShownPath(RelativePath(file, agent_path)) + ":" + std::to_string(diagnosis.line_number) + "\n";
}

}  // namespace

bool SingleFileLayout(std::string_view source_type) { return source_type == "db"; }

std::string FindingLine(const Diagnosis& diagnosis) {
  const Recipe& recipe = diagnosis.recipe;
  std::string tail = recipe.Identifier + "，" + recipe.Solution + "，详情请参考" + recipe.DocLink + "。\n";
  if (recipe.Type != "network") return tail;
  return "本机到" + RemoteAddress(diagnosis.content) + "的请求异常" + tail;
}

std::string RelativePath(const FileDiagnosis& file, std::string_view agent_path) {
  return file.file.substr(agent_path.size() + 1);
}

Report WalkLogs(const Scanner& scanner, const std::string& agent_path, std::string_view source_type,
                scan::LineNumbers numbers) {
  // Listed for every layout, so an unreadable directory fails before agent.log is tried.
  std::vector<DirEntry> listing = ListDirectory(agent_path);
  Walk walk{scanner, agent_path, numbers, scan::ScanSpace(scanner.identifiers)};
  if (SingleFileLayout(source_type)) return WalkDatabaseLayout(walk);
  return WalkDatedLayout(walk, listing);
}

std::string FormatReport(const Report& report, std::string_view agent_path, std::string_view source_type,
                         bool verbose) {
  std::string text;
  for (const DailyDiagnosis& day : report.dailyDiagInfo) {
    if (!SingleFileLayout(source_type)) text += "\n在" + day.date + "，检测到如下问题：\n";
    for (const FileDiagnosis& file : day.fileDiagList) {
      for (const Diagnosis& diagnosis : file.diagInfo) {
        text += FindingLine(diagnosis);
        if (verbose) text += TallyLine(day.tallies.at(diagnosis.recipe.Identifier), agent_path, file, diagnosis);
      }
    }
  }
  return text;
}

}  // namespace qv::inspect
