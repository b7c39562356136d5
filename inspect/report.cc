#include "inspect/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "inspect/address.h"
#include "util/doc_link.h"
#include "util/c_handle.h"
#include "util/error.h"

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

// Drops the findings of file whose problem an earlier file of the day already
// holds: only the first is ever printed, and each may carry 64 KiB of line, so
// keeping them all would let memory grow with the number of files.
void DropRepeats(FileDiagnosis& file, std::unordered_set<std::string>& seen) {
  std::erase_if(file.diagInfo, [&](const Diagnosis& diagnosis) {
    return !seen.insert(diagnosis.recipe.Identifier).second;
  });
}

// Scans every entry of one day directory, files and sub-directories alike.
std::vector<FileDiagnosis> ScanDay(const Scanner& scanner, scan::ScanSpace& space,
                                   const std::string& day_path) {
  std::vector<FileDiagnosis> found;
  std::unordered_set<std::string> seen;
  for (const DirEntry& entry : ListDirectory(day_path)) {
    auto result = grepFile(scanner, space, day_path + "/" + entry.name);
    if (!result) continue;
    DropRepeats(*result, seen);
    if (!result->diagInfo.empty()) found.push_back(std::move(*result));
  }
  return found;
}

Report WalkDatabaseLayout(const Scanner& scanner, scan::ScanSpace& space, const std::string& agent_path) {
  Report report;
  if (auto result = grepFile(scanner, space, agent_path + "/agent.log")) {
    report.dailyDiagInfo.push_back({{std::move(*result)}, ""});
  }
  return report;
}

Report WalkDatedLayout(const Scanner& scanner, scan::ScanSpace& space, const std::string& agent_path,
                       const std::vector<DirEntry>& listing) {
  Report report;
  for (auto day = listing.rbegin(); day != listing.rend(); ++day) {
    if (!day->is_directory) continue;
    std::vector<FileDiagnosis> found = ScanDay(scanner, space, agent_path + "/" + day->name);
    if (!found.empty()) report.dailyDiagInfo.push_back({std::move(found), day->name});
  }
  return report;
}

std::string FindingLine(const Diagnosis& diagnosis) {
  const Recipe& recipe = diagnosis.recipe;
  std::string tail = recipe.Identifier + "，" + recipe.Solution + "，详情请参考" + recipe.DocLink + "。\n";
  if (recipe.Type != "network") return tail;
  return "本机到" + RemoteAddress(diagnosis.content) + "的请求异常" + tail;
}

}  // namespace

Report WalkLogs(const Scanner& scanner, const std::string& agent_path, std::string_view source_type) {
  // Listed for every layout, so an unreadable directory fails before agent.log is tried.
  std::vector<DirEntry> listing = ListDirectory(agent_path);
  scan::ScanSpace space(scanner.identifiers);
  if (source_type == "db") return WalkDatabaseLayout(scanner, space, agent_path);
  return WalkDatedLayout(scanner, space, agent_path, listing);
}

std::string FormatReport(const Report& report, std::string_view agent_path,
                         std::string_view source_type) {
  std::string text;
  bool error_found = false;
  for (const DailyDiagnosis& day : report.dailyDiagInfo) {
    if (source_type != "db") text += "\n在" + day.date + "，检测到如下问题：\n";
    for (const FileDiagnosis& file : day.fileDiagList) {
      for (const Diagnosis& diagnosis : file.diagInfo) {
        text += FindingLine(diagnosis);
        error_found = true;
      }
    }
  }
  if (error_found) return text;
  return text + std::string(agent_path) + "检测完成，未发现异常。若需要进一步检测，建议指定路径或进行网络检测。参考:" +
         DocLink("/document_detail/463115.html") + "\n";
}

}  // namespace qv::inspect
