#include "bundle/log_excerpts.h"

#include <dirent.h>
#include <fcntl.h>
#include <hs/hs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "scan/literal_set.h"
#include "util/ascii.h"
#include "util/eintr.h"
#include "util/unique_fd.h"

namespace qv::bundle {
namespace {

// Bytes read at a time when looking for a line.
constexpr size_t kReadChunk = 1 << 20;
// Bytes read on either side of a line shown: 20 lines of a log the check can
// read (each under 64 KiB) fit.
constexpr int64_t kWindowSide = int64_t{kContextLines + 1} << 16;

// What reading is allowed to cost over the whole bundle.
struct ReadBudget {
  int64_t left = kMaxReadBytes;
  bool Take(int64_t bytes) {
    left -= bytes;
    return left >= 0;
  }
};

// bytes [offset, offset + length) of fd, fewer at its end; none on a failure.
std::optional<std::string> ReadAt(int fd, int64_t offset, size_t length) {
  std::string bytes(length, '\0');
  size_t got = 0;
  while (got < length) {
    ssize_t n = RetryOnEintr([&] { return pread(fd, bytes.data() + got, length - got, offset + static_cast<int64_t>(got)); });
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Where line (1-based) of fd starts, counting line feeds from its start.
std::optional<int64_t> OffsetOfLine(int fd, int64_t line, ReadBudget& budget) {
  int64_t offset = 0;
  for (int64_t at = 1; at < line;) {
    std::optional<std::string> chunk = ReadAt(fd, offset, kReadChunk);
    if (!chunk || chunk->empty() || !budget.Take(static_cast<int64_t>(chunk->size()))) return std::nullopt;
    const char* p = chunk->data();
    const char* end = p + chunk->size();
    while (at < line) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (feed == nullptr) break;
      p = feed + 1;
      ++at;
    }
    offset += at < line ? static_cast<int64_t>(chunk->size()) : p - chunk->data();
  }
  return offset;
}

// The number of the line starting at offset of fd.
std::optional<int64_t> LineAtOffset(int fd, int64_t offset, ReadBudget& budget) {
  int64_t line = 1;
  for (int64_t at = 0; at < offset;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(kReadChunk, offset - at));
    std::optional<std::string> chunk = ReadAt(fd, at, want);
    if (!chunk || chunk->empty() || !budget.Take(static_cast<int64_t>(chunk->size()))) return std::nullopt;
    line += std::count(chunk->begin(), chunk->end(), '\n');
    at += static_cast<int64_t>(chunk->size());
  }
  return line;
}

// One line as an excerpt keeps it: its first kMaxExcerptLine bytes, and what was cut said.
void AppendLine(std::string& out, std::string_view line, LogExcerpts& excerpts) {
  if (line.size() > kMaxExcerptLine) {
    out.append(line.substr(0, kMaxExcerptLine));
    out += " [qv: " + std::to_string(line.size() - kMaxExcerptLine) + " more bytes cut]";
    ++excerpts.lines_cut;
  } else {
    out.append(line);
  }
  out.push_back('\n');
}

// The lines around the line starting at offset of fd, numbered from its
// number: a header, then up to kContextLines before it, it, and as many after.
struct Window {
  int64_t first_line = 0;
  int64_t last_line = 0;
  std::string lines;
};
std::optional<Window> AroundLine(int fd, int64_t offset, int64_t line, LogExcerpts& excerpts) {
  int64_t from = std::max<int64_t>(0, offset - kWindowSide);
  std::optional<std::string> bytes = ReadAt(fd, from, static_cast<size_t>(offset - from + kWindowSide));
  if (!bytes || static_cast<int64_t>(bytes->size()) <= offset - from) return std::nullopt;
  std::string_view text = *bytes;
  size_t start = static_cast<size_t>(offset - from);
  // Back over kContextLines lines: each ends at the line feed before the one after it.
  size_t begin = start;
  int before = 0;
  while (before < kContextLines && begin > 0) {
    size_t feed = begin == 1 ? std::string_view::npos : text.rfind('\n', begin - 2);
    if (feed == std::string_view::npos) {
      // A line that starts the window is whole only where the window starts the file.
      if (from == 0) {
        begin = 0;
        ++before;
      }
      break;
    }
    begin = feed + 1;
    ++before;
  }
  // A window shorter than asked for ends where the file does.
  bool to_end = from + static_cast<int64_t>(text.size()) < offset + kWindowSide;
  Window window{line - before, line, {}};
  size_t at = begin;
  for (int k = 0; at < text.size() && k <= before + kContextLines; ++k) {
    size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos && !to_end) break;  // cut by the window: no line of the file's
    if (feed == std::string_view::npos) feed = text.size();
    std::string_view one = text.substr(at, feed - at);
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
    AppendLine(window.lines, one, excerpts);
    window.last_line = window.first_line + k;
    at = feed + 1;
  }
  return window;
}

// The regular files of a day directory (or the one file of the database
// layout), in the walk's order.
// Opens what path names under log_path, following no symbolic link past the
// log directory itself: the check may read a log that links elsewhere, but
// an archive sent off the host must not carry the tail of a file (/etc/shadow)
// that someone who can write the log directory pointed a name at, or put in a
// day's place after the walk. directory: path is a directory, else it must
// be a regular file. Empty where it is anything else or cannot be opened.
UniqueFd OpenUnder(const std::string& log_path, const std::string& path, bool directory) {
  if (!path.starts_with(log_path + "/")) return {};
  UniqueFd at(RetryOnEintr([&] { return open(log_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  std::string_view rest = std::string_view(path).substr(log_path.size() + 1);
  while (at) {
    size_t slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    const std::string name(rest.substr(0, slash));
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last && !directory ? O_NONBLOCK | O_NOCTTY : O_DIRECTORY);
    UniqueFd next(RetryOnEintr([&] { return openat(at.get(), name.c_str(), flags); }));
    if (last) {
      struct stat info {};
      if (!next || fstat(next.get(), &info) != 0 || (!directory && !S_ISREG(info.st_mode))) return {};
      return next;
    }
    at = std::move(next);
    rest.remove_prefix(slash + 1);
  }
  return {};
}

std::vector<std::string> DayFiles(const check::CheckResult& check, const std::string& date) {
  const std::string& log_path = *check.log_path;
  if (check.single_file) return {log_path + "/agent.log"};
  std::string day = log_path + "/" + date;
  std::vector<std::string> files;
  UniqueFd day_fd = OpenUnder(log_path, day, true);
  DIR* dir = day_fd ? fdopendir(day_fd.get()) : nullptr;
  if (dir == nullptr) return files;
  day_fd.release();  // closedir closes it
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || entry->d_type == DT_DIR) continue;
    files.push_back(day + "/" + std::string(name));
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

UniqueFd OpenLog(const std::string& log_path, const std::string& path) { return OpenUnder(log_path, path, false); }

// Where the last line holding each of literals stands in files (in their
// order), read from the end backwards: by literal, its file's index and the
// line's start. One pass for them all, stopping once each is found.
struct Hit {
  size_t file = 0;
  int64_t start = 0;  // of the literal
};
struct LastHits {
  const scan::LiteralSet& set;
  const std::vector<std::string>& literals;
  std::string_view chunk;
  std::map<unsigned, int64_t> found;  // id to the literal's start in chunk, the last confirmed
};
int OnMatch(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
  auto& hits = *static_cast<LastHits*>(context);
  const std::string& rest = hits.set.rests()[id];
  if (to + rest.size() > hits.chunk.size() || hits.chunk.compare(to, rest.size(), rest) != 0) return 0;
  hits.found[id] = static_cast<int64_t>(to + rest.size()) - static_cast<int64_t>(hits.literals[id].size());
  return 0;
}
std::map<size_t, Hit> LastLines(const std::string& log_path, const std::vector<std::string>& files,
                                const std::vector<std::string>& literals,
                                ReadBudget& budget) {
  std::map<size_t, Hit> last;
  std::vector<std::string_view> views(literals.begin(), literals.end());
  scan::LiteralSet set("bundle", views);
  scan::ScanSpace space(set);
  size_t longest = 0;
  for (const std::string& literal : literals) longest = std::max(longest, literal.size());
  for (size_t f = files.size(); f-- > 0 && last.size() < literals.size();) {
    UniqueFd fd = OpenLog(log_path, files[f]);
    struct stat info {};
    if (!fd || fstat(fd.get(), &info) != 0) continue;
    for (int64_t end = info.st_size; end > 0 && last.size() < literals.size();) {
      int64_t from = std::max<int64_t>(0, end - static_cast<int64_t>(kReadChunk));
      // Past end by a literal's length, so one that straddles the cut is whole.
      std::optional<std::string> chunk =
          ReadAt(fd.get(), from, static_cast<size_t>(end - from) + longest);
      if (!chunk || !budget.Take(static_cast<int64_t>(chunk->size()))) return last;
      LastHits hits{set, literals, *chunk, {}};
      hs_error_t status = hs_scan(set.block_database(), chunk->data(), static_cast<unsigned>(chunk->size()), 0,
                                  space.scratch(), OnMatch, &hits);
      if (status != HS_SUCCESS) throw scan::VectorscanError("hs_scan", status);
      for (auto [id, start] : hits.found) {
        if (last.contains(id)) continue;
        // The line's start: after the line feed before the literal.
        size_t feed = std::string_view(*chunk).rfind('\n', static_cast<size_t>(start));
        int64_t line_start = from + (feed == std::string_view::npos ? 0 : static_cast<int64_t>(feed) + 1);
        if (feed == std::string_view::npos && from > 0) continue;  // its line starts in the chunk before
        last[id] = Hit{f, line_start};
      }
      end = from;
    }
  }
  return last;
}

// A day's or file's name as a member's directory: printable ASCII without
// slashes, at most 40 bytes.
std::string MemberPart(std::string_view name) {
  std::string part;
  for (char c : name.substr(0, 40)) {
    bool plain = IsAsciiAlnum(c) || c == '-' || c == '_' ||
                 c == '.';
    part.push_back(plain ? c : '_');
  }
  if (part.empty() || part == "." || part == "..") part = "_" + part;
  return part;
}

std::string Relative(const std::string& path, const std::string& log_path) {
  if (path.size() > log_path.size() && path.compare(0, log_path.size(), log_path) == 0 && path[log_path.size()] == '/') {
    return path.substr(log_path.size() + 1);
  }
  return path;
}

// Makes the excerpts in priority order, each only while the budgets last.
struct Gatherer {
  const check::CheckResult& check;
  redact::Redactor& redactor;
  LogExcerpts result;
  ReadBudget budget;
  bool full = false;  // a budget ran out: what follows is left out unread

  // The excerpt of the line starting at offset (or, where it is -1, of line
  // number line) of path.
  void Around(const std::string& member, const std::string& what, const std::string& path, int64_t line,
              int64_t offset) {
    if (full) {
      ++result.left_out;
      return;
    }
    UniqueFd fd = OpenLog(*check.log_path, path);
    if (fd && offset < 0 && line > 0) offset = OffsetOfLine(fd.get(), line, budget).value_or(-1);
    if (fd && offset >= 0 && line <= 0) line = LineAtOffset(fd.get(), offset, budget).value_or(0);
    std::optional<Window> window;
    if (fd && offset >= 0 && line > 0) window = AroundLine(fd.get(), offset, line, result);
    if (budget.left < 0) return LeaveOut();
    if (!window) {
      ++result.not_found;
      return;
    }
    std::string header = "qv excerpt: " + what + "\nfile: " + Relative(path, *check.log_path) + ", lines " +
                         std::to_string(window->first_line) + "-" + std::to_string(window->last_line) + "; line " +
                         std::to_string(line) + " is the one shown\n----\n";
    Add(member, what, header + window->lines);
  }

  void Tail(const std::string& member, const std::string& path) {
    if (full) {
      ++result.left_out;
      return;
    }
    UniqueFd fd = OpenLog(*check.log_path, path);
    struct stat info {};
    if (!fd || fstat(fd.get(), &info) != 0) {
      ++result.not_found;
      return;
    }
    int64_t from = std::max<int64_t>(0, info.st_size - kTailLines * kWindowSide / (kContextLines + 1));
    std::optional<std::string> bytes = ReadAt(fd.get(), from, static_cast<size_t>(info.st_size - from));
    if (!bytes) {
      ++result.not_found;
      return;
    }
    std::string_view text = *bytes;
    if (text.ends_with('\n')) text.remove_suffix(1);
    // Back line by line from the end: each line ends at the line feed before the one after it.
    size_t start = text.size();
    size_t end = text.size();
    int lines = 0;
    while (lines < kTailLines && !text.empty()) {
      size_t feed = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
      if (feed == std::string_view::npos) {
        // The window's first line is whole only where the window starts the file.
        if (from == 0) {
          start = 0;
          ++lines;
        }
        break;
      }
      start = feed + 1;
      end = feed;
      ++lines;
    }
    std::string_view kept = text.substr(start);
    std::string out = "qv excerpt: the last " + std::to_string(lines) + " lines of " +
                      Relative(path, *check.log_path) + ", the newest day's file\n----\n";
    ForEach(kept, out);
    Add(member, "the last lines of " + Relative(path, *check.log_path), out);
  }

  void ForEach(std::string_view text, std::string& out) {
    while (!text.empty()) {
      size_t feed = text.find('\n');
      std::string_view line = text.substr(0, feed);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      AppendLine(out, line, result);
      text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
  }

  void LeaveOut() {
    full = true;
    ++result.left_out;
  }

  void Add(const std::string& member, const std::string& what, const std::string& text) {
    std::string redacted = redactor.Redact(text);
    if (result.bytes + static_cast<int64_t>(redacted.size()) > static_cast<int64_t>(kMaxLogBytes)) return LeaveOut();
    result.bytes += static_cast<int64_t>(redacted.size());
    result.excerpts.push_back({member, redactor.Redact(what), std::move(redacted)});
  }

  // Each problem of day: its first line (where the check saw it) and its last (looked for).
  void Day(const check::DailyDiagnosis& day) {
    std::string dir = "logs/" + (check.single_file ? std::string("agent.log") : MemberPart(day.date)) + "/";
    std::vector<const check::Diagnosis*> problems;
    std::vector<const check::FileDiagnosis*> in;
    std::vector<std::string> literals;
    for (const check::FileDiagnosis& file : day.fileDiagList) {
      for (const check::Diagnosis& diagnosis : file.diagInfo) {
        problems.push_back(&diagnosis);
        in.push_back(&file);
        literals.push_back(diagnosis.recipe->Identifier);
      }
    }
    if (problems.empty()) return;
    std::vector<std::string> files;
    std::map<size_t, Hit> last;
    if (!full) {
      files = DayFiles(check, day.date);
      last = LastLines(*check.log_path, files, literals, budget);
      if (budget.left < 0) full = true;
    }
    std::string on = check.single_file ? "" : " on " + day.date;
    for (size_t p = 0; p < problems.size(); ++p) {
      const check::Recipe& recipe = *problems[p]->recipe;
      std::string what = "problem " + recipe.Key + " (\"" + recipe.Identifier + "\")" + on;
      Around(dir + MemberPart(recipe.Key) + "-first.txt", "the first line of " + what, in[p]->file,
             problems[p]->line_number, -1);
      auto hit = last.find(p);
      if (hit == last.end()) {
        if (!full) ++result.not_found;
        else ++result.left_out;
        continue;
      }
      // The first line shown already is the last where the problem is on one line only.
      if (auto tally = day.tallies.find(recipe.Identifier); tally != day.tallies.end() && tally->second.lines == 1) continue;
      Around(dir + MemberPart(recipe.Key) + "-last.txt", "the last line of " + what, files[hit->second.file], 0,
             hit->second.start);
    }
  }

  void NewestTails() {
    if (check.report.days_read.empty() && !check.single_file) return;
    std::string date = check.single_file ? "" : check.report.days_read.front();
    std::string dir = "logs/" + (check.single_file ? std::string("agent.log") : MemberPart(date)) + "/";
    std::vector<std::string> files = DayFiles(check, date);
    for (size_t k = 0; k < files.size(); ++k) {
      Tail(dir + "tail-" + MemberPart(files[k].substr(files[k].rfind('/') + 1)) + ".txt", files[k]);
    }
  }

  void Unknown() {
    const std::vector<kinds::Kind>& groups = check.report.unknown.groups;
    for (size_t k = 0; k < groups.size() && k < static_cast<size_t>(kUnknownKinds); ++k) {
      const kinds::Place& place = groups[k].first;
      if (place.file.empty() || place.line <= 0) continue;
      std::string path = *check.log_path + "/" + place.file;
      Around("logs/unknown/kind-" + std::to_string(k + 1) + ".txt",
             "the first line of unknown error kind " + std::to_string(k + 1) + " (" +
                 std::to_string(groups[k].lines) + " lines)",
             path, place.line, -1);
    }
  }
};

}  // namespace

LogExcerpts GatherExcerpts(const check::CheckResult& check, redact::Redactor& redactor) {
  Gatherer gatherer{check, redactor, {}, {}, false};
  if (!check.log_path || check.error) return {};
  const std::vector<check::DailyDiagnosis>& days = check.report.dailyDiagInfo;
  // The newest day first, with its last lines; then the unknown kinds; then the older days.
  bool newest_first = !days.empty() && (check.single_file || (!check.report.days_read.empty() &&
                                                              days.front().date == check.report.days_read.front()));
  if (newest_first) gatherer.Day(days.front());
  gatherer.NewestTails();
  gatherer.Unknown();
  for (size_t d = newest_first ? 1 : 0; d < days.size(); ++d) gatherer.Day(days[d]);
  return std::move(gatherer.result);
}

}  // namespace qv::bundle
