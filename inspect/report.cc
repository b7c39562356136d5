#include "inspect/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "inspect/address.h"
#include "inspect/check_texts.h"
#include "util/c_handle.h"
#include "util/error.h"
#include "util/fill.h"
#include "util/output.h"
#include "util/quote.h"

namespace qv::inspect {
namespace {

struct DirEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;  // the entry's own (DT_DIR, DT_REG, ...): a link to a directory is DT_LNK
};

// Some file systems list no types: ask for the entry's own. An entry that
// vanished since the listing is of no type; any other failure must not
// quietly drop a day, so it ends the run like a listing failure.
unsigned char EntryType(DIR* dir, const std::string& path, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat info {};
  if (fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) return IFTODT(info.st_mode);
  if (errno == ENOENT) return DT_UNKNOWN;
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
    entries.push_back({std::string(name), EntryType(dir.get(), path, *entry)});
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
  const WalkObserver& observer;
  WalkProgress progress;
  scan::ReadHook on_read;  // counts into progress and tells observer.read; unset without it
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
    MergeAddresses(at->second.addresses, diagnosis.addresses);
    return !first;
  });
}

// Scans the file at relative_path under the log directory into day. A read
// that fails is said as it happens, while the walk of a large tree goes on.
void ScanInto(Walk& walk, const std::string& relative_path, DailyDiagnosis& day, Report& report) {
  FileScan scanned =
      grepFile(walk.scanner, walk.space, walk.agent_path + "/" + relative_path, walk.numbers, walk.on_read);
  if (scanned.read_error) {
    if (walk.observer.before_message) walk.observer.before_message();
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

// Each day directory, newest first: every entry goes to grepFile, which reads
// regular files only. A sub-directory is passed over, never entered.
Report WalkDatedLayout(Walk& walk, const std::vector<DirEntry>& listing) {
  Report report;
  auto holds = [&](unsigned char type) {
    return std::any_of(listing.begin(), listing.end(), [type](const DirEntry& entry) { return entry.type == type; });
  };
  report.no_day_directories = !holds(DT_DIR) && holds(DT_REG);
  for (auto entry = listing.rbegin(); entry != listing.rend(); ++entry) {
    if (entry->type != DT_DIR) continue;
    DailyDiagnosis day{{}, entry->name, {}};
    if (walk.on_read) walk.progress.day = day.date;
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


// "  17 lines in 3 files; first at 2023-05-17/agent.1.log:5512\n": the tally,
// then the finding's own file (as opened under agent_path, quoted if it would
// break the line) and line, and for a network problem every address it named.
std::string TallyLine(const ProblemTally& tally, std::string_view agent_path, const FileDiagnosis& file,
                      const Diagnosis& diagnosis) {
  return "  " + Counted(tally.lines, "line") + " in " + Counted(tally.files, "file") + "; first at " +
         QuoteIfNeeded(RelativePath(file, agent_path)) + ":" + std::to_string(diagnosis.line_number) +
         AddressesText(tally.addresses) + "\n";
}

}  // namespace

bool SingleFileLayout(const SourceType& source_type) { return source_type.kind == SourceKind::kDb; }

std::string FindingLine(const Diagnosis& diagnosis, Language language) {
  const Recipe& recipe = diagnosis.recipe;
  const CheckTexts& texts = CheckTextsIn(language);
  std::string_view solution = SolutionIn(recipe, language);
  if (recipe.Type != RecipeType::kNetwork) {
    return Fill(texts.source_finding,
                {{"identifier", recipe.Identifier}, {"solution", solution}, {"link", recipe.DocLink}});
  }
  std::string address = RemoteAddress(diagnosis.content);
  if (address.empty()) {
    return Fill(texts.network_finding_no_address,
                {{"identifier", recipe.Identifier}, {"solution", solution}, {"link", recipe.DocLink}});
  }
  return Fill(texts.network_finding, {{"address", address},
                                      {"identifier", recipe.Identifier},
                                      {"solution", solution},
                                      {"link", recipe.DocLink}});
}

std::string RelativePath(const FileDiagnosis& file, std::string_view agent_path) {
  return file.file.substr(agent_path.size() + 1);
}

Report WalkLogs(const Scanner& scanner, const std::string& agent_path, const SourceType& source_type,
                scan::LineNumbers numbers, const WalkObserver& observer) {
  // Listed for every layout, so an unreadable directory fails before agent.log is tried.
  std::vector<DirEntry> listing = ListDirectory(agent_path);
  Walk walk{scanner, agent_path, numbers, scan::ScanSpace(scanner.identifiers), observer, {}, {}};
  if (observer.read) {
    walk.on_read = [&walk](size_t bytes) {
      if (bytes == 0) ++walk.progress.files;  // a file was opened
      walk.progress.bytes += static_cast<int64_t>(bytes);
      walk.observer.read(walk.progress);
    };
  }
  if (SingleFileLayout(source_type)) return WalkDatabaseLayout(walk);
  return WalkDatedLayout(walk, listing);
}

std::string FormatReport(const Report& report, std::string_view agent_path, const SourceType& source_type,
                         Language language, bool verbose) {
  std::string text;
  for (const DailyDiagnosis& day : report.dailyDiagInfo) {
    if (!SingleFileLayout(source_type)) text += Fill(CheckTextsIn(language).day_heading, {{"day", day.date}});
    for (const FileDiagnosis& file : day.fileDiagList) {
      for (const Diagnosis& diagnosis : file.diagInfo) {
        text += FindingLine(diagnosis, language);
        if (verbose) text += TallyLine(day.tallies.at(diagnosis.recipe.Identifier), agent_path, file, diagnosis);
      }
    }
  }
  return text;
}

std::string AddressesText(const DistinctAddresses& addresses) {
  if (addresses.kept.empty()) return "";
  std::string count = std::to_string(addresses.kept.size());
  std::string text = addresses.more                 ? "; more than " + count + " addresses, the first " + count + ": "
                     : addresses.kept.size() == 1 ? "; 1 address: "
                                                  : "; " + count + " addresses: ";
  for (size_t k = 0; k < addresses.kept.size(); ++k) {
    text += (k == 0 ? "" : ", ") + QuoteIfNeeded(addresses.kept[k]);
  }
  return text;
}

}  // namespace qv::inspect
