#include "inspect/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include "inspect/address.h"
#include "util/doc_link.h"
#include "util/error.h"

namespace qv::inspect {
namespace {

struct DirEntry {
  std::string name;
  bool isDirectory = false;  // the entry's own type: a link to a directory is not one
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Some file systems list no types: ask for the entry's own. An entry that
// vanished since the listing is no directory; any other failure must not
// quietly drop a day, so it ends the run like a listing failure.
bool entryIsDirectory(DIR* dir, const std::string& path, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info {};
  if (fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return S_ISDIR(info.st_mode);
  }
  if (errno == ENOENT) return false;
  throw OpError("open", path + "/" + entry.d_name, errno);
}

// The entries of path but "." and "..", ascending byte order.
std::vector<DirEntry> listDirectory(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) throw OpError("open", path, errno);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), entryIsDirectory(dir.get(), path, *entry)});
  }
  if (errno != 0) throw OpError("open", path, errno);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// Drops the findings of file whose problem an earlier file of the day already
// holds: only the first is ever printed, and each may carry 64 KiB of line, so
// keeping them all would let memory grow with the number of files.
void dropRepeats(FileDiagnosis& file, std::unordered_set<std::string>& seen) {
  std::erase_if(file.diagInfo, [&](const Diagnosis& diagnosis) {
    return !seen.insert(diagnosis.recipe.Identifier).second;
  });
}

// Scans every entry of one day directory, files and sub-directories alike.
std::vector<FileDiagnosis> scanDay(const Scanner& scanner, const std::string& dayPath) {
  std::vector<FileDiagnosis> found;
  std::unordered_set<std::string> seen;
  for (const DirEntry& entry : listDirectory(dayPath)) {
    auto result = grepFile(scanner, dayPath + "/" + entry.name);
    if (!result) continue;
    dropRepeats(*result, seen);
    if (!result->diagInfo.empty()) found.push_back(std::move(*result));
  }
  return found;
}

Report walkDatabaseLayout(const Scanner& scanner, const std::string& agentPath) {
  Report report;
  if (auto result = grepFile(scanner, agentPath + "/agent.log")) {
    report.dailyDiagInfo.push_back({{std::move(*result)}, ""});
  }
  return report;
}

Report walkDatedLayout(const Scanner& scanner, const std::string& agentPath,
                       const std::vector<DirEntry>& listing) {
  Report report;
  for (auto day = listing.rbegin(); day != listing.rend(); ++day) {
    if (!day->isDirectory) continue;
    std::vector<FileDiagnosis> found = scanDay(scanner, agentPath + "/" + day->name);
    if (!found.empty()) report.dailyDiagInfo.push_back({std::move(found), day->name});
  }
  return report;
}

std::string findingLine(const Diagnosis& diagnosis) {
  const Recipe& recipe = diagnosis.recipe;
  std::string tail = recipe.Identifier + "，" + recipe.Solution + "，详情请参考" + recipe.DocLink + "。\n";
  if (recipe.Type != "network") return tail;
  return "本机到" + RemoteAddress(diagnosis.content) + "的请求异常" + tail;
}

}  // namespace

Report walkLogs(const Scanner& scanner, const std::string& agentPath, std::string_view sourceType) {
  // Listed for every layout, so an unreadable directory fails before agent.log is tried.
  std::vector<DirEntry> listing = listDirectory(agentPath);
  if (sourceType == "db") return walkDatabaseLayout(scanner, agentPath);
  return walkDatedLayout(scanner, agentPath, listing);
}

std::string formatReport(const Report& report, std::string_view agentPath,
                         std::string_view sourceType) {
  std::string text;
  bool errorFound = false;
  for (const DailyDiagnosis& day : report.dailyDiagInfo) {
    if (sourceType != "db") text += "\n在" + day.date + "，检测到如下问题：\n";
    std::unordered_set<std::string_view> printed;
    for (const FileDiagnosis& file : day.fileDiagList) {
      for (const Diagnosis& diagnosis : file.diagInfo) {
        if (!printed.insert(diagnosis.recipe.Identifier).second) continue;
        text += findingLine(diagnosis);
        errorFound = true;
      }
    }
  }
  if (errorFound) return text;
  return text + std::string(agentPath) + "检测完成，未发现异常。若需要进一步检测，建议指定路径或进行网络检测。参考:" +
         DocLink("/document_detail/463115.html") + "\n";
}

}  // namespace qv::inspect
