#include "kinds/error_forms.h"

#include <array>

#include "util/ascii.h"

namespace qv::kinds {
namespace {

// Literals are matched as bytes: each case a log writes a level in is a row.
// A form must be rare in lines that are no error, or every such line costs a
// confirmation: "error" and "failed" alone are in too many. Bare "ERROR" and
// the Chinese words alone, as literals, slow the scan by a third
// (bench/unknown.sh); given their brackets or spaces, not at all. With a
// full-width colon after them (" 错误：") the plain check ran 7 % slower.
constexpr std::array kForms{
    ErrorForm{"[ERROR]", "ERROR",
              "2024-03-02 04:10:22.417 [ERROR] [uploader] CompleteMultipartUpload failed: 403 InvalidAccessKeyId: "
              "The access key id you provided does not exist in our records."},
    ErrorForm{"ERROR ", "ERROR", "2024-03-02 04:10:22,417 ERROR [main] c.v.agent.Upload - part 3 of 9 rejected: 400"},
    ErrorForm{"ERROR:", "ERROR", "Mar  2 04:10:22 backup01 vlt-agent[812]: ERROR: snapshot of /data aborted"},
    ErrorForm{"FATAL", "FATAL", "2024-03-02 04:10:22,417 FATAL [main] c.v.agent.Bootstrap - cannot bind 0.0.0.0:8088: "
                                "address already in use"},
    ErrorForm{"CRITICAL", "CRITICAL",
              "2024-03-02 04:10:22,417 - vlt.hook - CRITICAL - snapshot hook exited with status 137"},
    ErrorForm{"PANIC", "PANIC", "2024-03-02 04:10:22.417 UTC [4121] PANIC:  could not write to file "
                                "\"pg_wal/xlogtemp.4121\": No space left on device"},
    ErrorForm{"[error]", "[error]", "2024/03/02 04:10:22 [error] 1187#1187: *52 connect() failed (111: Connection "
                                    "refused) while connecting to upstream, upstream: \"http://127.0.0.1:8088/\""},
    ErrorForm{"[Error]", "[Error]",
              "2024-03-02 04:10:22 [Error] VSS writer \"SqlServerWriter\" is in a failed state: 0x800423f4"},
    ErrorForm{"evel=error", "level=error", "time=\"2024-03-02T04:10:22+08:00\" level=error msg=\"pull image\" "
                                           "error=\"x509: certificate signed by unknown authority\""},
    ErrorForm{"evel=fatal", "level=fatal", "time=\"2024-03-02T04:10:22+08:00\" level=fatal msg=\"open "
                                           "/var/lib/vlt/state.db: permission denied\""},
    ErrorForm{"evel=panic", "level=panic",
              "time=\"2024-03-02T04:10:22+08:00\" level=panic msg=\"assignment to entry in nil map\""},
    ErrorForm{"\":\"error\"", "\"level\":\"error\"",
              "{\"level\":\"error\",\"ts\":1709323822.417,\"caller\":\"upload/part.go:88\",\"msg\":\"upload part\","
              "\"error\":\"RequestTimeout: Your socket connection to the server was not read from or written to\"}"},
    ErrorForm{"[错误]", "错误", "2024-03-02 04:10:22 [错误] 备份任务 j-00c1 上传失败：连接被重置"},
    ErrorForm{" 错误 ", "错误", "2024-03-02 04:10:22.417 错误 备份任务 j-00c1 中止：快照创建超时"},
    ErrorForm{"【错误】", "错误", "2024-03-02 04:10:22 【错误】 数据库 sales 备份中止"},
    ErrorForm{"[失败]", "失败", "2024-03-02 04:10:22 [失败] 备份计划 p-0007f3e1a2 执行超时"},
    ErrorForm{" 失败 ", "失败", "2024-03-02 04:10:22.417 失败 备份计划 p-0007f3e1a2 执行超时"},
    ErrorForm{"【失败】", "失败", "2024-03-02 04:10:22 【失败】 上传 /data/share/合同扫描件 超时"},
    ErrorForm{"[异常]", "异常", "2024-03-02 04:10:22 [异常] java.io.IOException: 磁盘空间不足"},
    ErrorForm{" 异常 ", "异常", "2024-03-02 04:10:22 异常 java.io.IOException: 磁盘空间不足"},
    ErrorForm{"【异常】", "异常", "2024-03-02 04:10:22 【异常】 java.io.IOException: 磁盘空间不足"},
    ErrorForm{"failed to", "failed to",
              "2024/03/02 04:10:22 failed to renew lease for c-000a1b2c: context deadline exceeded"},
    ErrorForm{": error:", ": error:",
              "2024/03/02 04:10:22 restore: error: open /data/www/index.html: read-only file system"},
    ErrorForm{"panic:", "panic:", "panic: runtime error: invalid memory address or nil pointer dereference"},
};

// The forms that count only as a line's level, never as a word in its message.
bool OnlyAsLevel(std::string_view form) { return static_cast<unsigned char>(form.front()) >= 0x80; }

// Of a line, where its level is looked for: its time stamp, process, thread
// and level come first.
constexpr size_t kLevelHead = 200;
// Fields (space-separated) of the head that may hold the level: syslog's
// "Jan  2 04:10:22 host prog[12]: ERROR" and Python's "DATE TIME - name - ERROR" reach six.
constexpr size_t kLevelFields = 8;

enum class Level { kNone, kError, kOther };

bool IsWordByte(char c) { return IsAsciiAlnum(c) || c == '_'; }

bool IsUpper(std::string_view word) {
  for (char c : word) {
    if (c < 'A' || c > 'Z') return false;
  }
  return !word.empty();
}

// A level word's level, kNone for a word that is none.
Level LevelOf(std::string_view word) {
  static constexpr std::string_view kErrors[] = {"error", "err",  "fatal", "critical",  "crit",
                                                 "panic", "alert", "emerg", "emergency", "severe"};
  static constexpr std::string_view kOthers[] = {"warn",   "warning", "info",  "information",
                                                 "notice", "debug",   "trace", "verbose"};
  static constexpr std::string_view kChineseErrors[] = {"错误", "失败", "异常", "严重"};
  static constexpr std::string_view kChineseOthers[] = {"警告", "信息", "调试", "提示"};
  for (std::string_view level : kChineseErrors) {
    if (word == level) return Level::kError;
  }
  for (std::string_view level : kChineseOthers) {
    if (word == level) return Level::kOther;
  }
  if (word.size() > 11) return Level::kNone;
  for (std::string_view level : kErrors) {
    if (SameAsciiCaseless(word, level)) return Level::kError;
  }
  for (std::string_view level : kOthers) {
    if (SameAsciiCaseless(word, level)) return Level::kOther;
  }
  return Level::kNone;
}

// The letters at the start of text.
std::string_view LeadingLetters(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && ((text[n] >= 'a' && text[n] <= 'z') || (text[n] >= 'A' && text[n] <= 'Z'))) ++n;
  return text.substr(0, n);
}

// The level a key names in head: level=, lvl=, severity= (logfmt) or
// "level":"..." (JSON), the key in any case and standing as a word.
Level KeyedLevel(std::string_view head) {
  static constexpr std::string_view kKeys[] = {"level", "lvl", "severity"};
  for (size_t at = 0; at < head.size(); ++at) {
    if (at > 0 && IsWordByte(head[at - 1])) continue;
    for (std::string_view key : kKeys) {
      if (!SameAsciiCaseless(head.substr(at, key.size()), key)) continue;
      std::string_view rest = head.substr(at + key.size());
      if (rest.starts_with("\"")) rest.remove_prefix(1);
      if (rest.starts_with("=")) {
        rest.remove_prefix(1);
      } else if (rest.starts_with(":")) {
        rest.remove_prefix(1);
        while (rest.starts_with(" ")) rest.remove_prefix(1);
      } else {
        continue;
      }
      if (rest.starts_with("\"")) rest.remove_prefix(1);
      if (Level level = LevelOf(LeadingLetters(rest)); level != Level::kNone) return level;
    }
  }
  return Level::kNone;
}

// The level one field of the head stands for, brackets and a colon after it
// taken off: "[WARN]", "<error>", "[错误]", "【异常】", "ERROR:". An ASCII word
// bare must be upper case, so that a message's "info" or "error" is no level.
Level FieldLevel(std::string_view field) {
  bool bracketed = false;
  for (;;) {
    if (!field.empty() && (field.front() == '[' || field.front() == '<' || field.front() == '(')) {
      field.remove_prefix(1);
    } else if (field.starts_with("【")) {
      field.remove_prefix(std::string_view("【").size());
    } else {
      break;
    }
    bracketed = true;
  }
  size_t end = field.find_first_of("]>)|:,=");
  for (std::string_view stop : {"】", "："}) end = std::min(end, field.find(stop));
  std::string_view word = field.substr(0, end);
  Level level = LevelOf(word);
  if (level == Level::kNone || bracketed || OnlyAsLevel(word) || IsUpper(word)) return level;
  return Level::kNone;
}

// A line's level: the one a key names in its head, else the first level word
// of its first fields; kNone where it has none.
Level LineLevel(std::string_view line) {
  std::string_view head = line.substr(0, kLevelHead);
  if (Level level = KeyedLevel(head); level != Level::kNone) return level;
  size_t fields = 0;
  while (!head.empty() && fields < kLevelFields) {
    size_t start = head.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    head.remove_prefix(start);
    size_t end = head.find_first_of(" \t");
    if (Level level = FieldLevel(head.substr(0, end)); level != Level::kNone) return level;
    head.remove_prefix(end == std::string_view::npos ? head.size() : end);
    ++fields;
  }
  return Level::kNone;
}

// Whether literal stands in line as a word somewhere: no letter, digit or
// underscore right before it where it begins with one, nor right after it
// where it ends with one.
bool StandsAsWord(std::string_view line, std::string_view literal) {
  bool check_before = IsWordByte(literal.front());
  bool check_after = IsWordByte(literal.back());
  for (size_t at = line.find(literal); at != std::string_view::npos; at = line.find(literal, at + 1)) {
    if (check_before && at > 0 && IsWordByte(line[at - 1])) continue;
    size_t end = at + literal.size();
    if (check_after && end < line.size() && IsWordByte(line[end])) continue;
    return true;
  }
  return false;
}

}  // namespace

std::span<const ErrorForm> ErrorForms() { return kForms; }

std::vector<std::string_view> ErrorLiterals() {
  std::vector<std::string_view> literals;
  for (const ErrorForm& form : kForms) literals.push_back(form.literal);
  return literals;
}

bool IsErrorLine(std::string_view line) {
  bool holds = false;
  for (const ErrorForm& form : kForms) {
    if (line.find(form.literal) != std::string_view::npos) {
      holds = true;
      break;
    }
  }
  if (!holds) return false;
  switch (LineLevel(line)) {
    case Level::kOther: return false;
    case Level::kError: return true;
    case Level::kNone: break;
  }
  for (const ErrorForm& form : kForms) {
    if (!OnlyAsLevel(form.form) && StandsAsWord(line, form.form)) return true;
  }
  return false;
}

}  // namespace qv::kinds
