// Fixtures for end-to-end runs of the check action: a throw-away directory tree
// of client logs, the report lines qv should print for it, and a case runner.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/english.h"
#include "testing/json_report.h"
#include "testing/run_qv.h"
#include "util/doc_link.h"

namespace qv::testing {

namespace fs = std::filesystem;

// A temporary tree readable by every user, removed with all it holds.
struct LogTree {
  std::string root;

  // base: where the tree is made; empty for the system's temporary directory.
  explicit LogTree(const std::string& base = "") : root(MakeTempDir(base)) { fs::permissions(root, fs::perms(0755)); }
  ~LogTree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  LogTree(const LogTree&) = delete;
  LogTree& operator=(const LogTree&) = delete;

  std::string Path(const std::string& rel) const { return root + "/" + rel; }

  // Creates rel and its parents, mode 0755.
  void Dir(const std::string& rel) const {
    fs::path p = Path(rel);
    fs::create_directories(p);
    for (; p.string().size() > root.size(); p = p.parent_path()) fs::permissions(p, fs::perms(0755));
  }

  // Writes content to rel (mode 0644), creating its directory.
  void File(const std::string& rel, const std::string& content) const {
    Dir(fs::path(rel).parent_path().string());
    WriteFile(Path(rel), content);
    fs::permissions(Path(rel), fs::perms(0644));
  }

  // A symbolic link at rel holding target as written.
  void Link(const std::string& rel, const std::string& target) const {
    Dir(fs::path(rel).parent_path().string());
    fs::create_symlink(target, Path(rel));
  }

  // A file of size bytes at rel: head at its start, tail at its end, and
  // between them a hole that reads as NUL bytes and takes no disk space.
  void Sparse(const std::string& rel, const std::string& head, off_t size, const std::string& tail) const {
    File(rel, head);
    int fd = open(Path(rel).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << rel;
    off_t at = size - static_cast<off_t>(tail.size());
    EXPECT_EQ(ftruncate(fd, at), 0);
    EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
    close(fd);
  }

  void Fifo(const std::string& rel) const {
    Dir(fs::path(rel).parent_path().string());
    ASSERT_EQ(mkfifo(Path(rel).c_str(), 0644), 0) << rel;
  }

  void Mode(const std::string& rel, unsigned bits) const { fs::permissions(Path(rel), fs::perms(bits)); }
};

// Runs behind setpriv as nobody: root reads everything, so permission
// failures only show for an ordinary user.
inline RunOptions AsNobody() {
  RunOptions options;
  options.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  return options;
}

// The local date days before today, as YYYY-MM-DD.
inline std::string DaysAgo(int days) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::chrono::year_month_day today{std::chrono::year(local.tm_year + 1900),
                                    std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                    std::chrono::day(static_cast<unsigned>(local.tm_mday))};
  std::chrono::year_month_day then{std::chrono::sys_days(today) - std::chrono::days(days)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(then.year()),
                static_cast<unsigned>(then.month()), static_cast<unsigned>(then.day()));
  return text;
}

// Sets a day directory's times to days ago, as a client that stopped then leaves them.
inline void WrittenDaysAgo(const LogTree& tree, const std::string& day, int days) {
  std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  const timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Path(day).c_str(), times, 0), 0) << day;
}

// Log lines as the client writes them.
inline std::string TimeoutLine(const std::string& host) {
  return "2023-05-17 02:00:15.004 [WARN] [api] Post \"https://" + host +
         "/api/v1/jobs\": dial tcp 203.0.113.9:443: i/o timeout\n";
}
inline const std::string kSkewLine =
    "2023-05-16 11:42:17.560 [ERROR] [api] RequestTimeTooSkewed: The difference between the "
    "request time and the current time is too large. (request time 2023-05-16T03:24:02Z)\n";
inline const std::string kLockLine =
    "2023-05-17 01:00:01.118 [ERROR] [xtrabackup] failed to execute query LOCK TABLES FOR BACKUP: "
    "Error 1227 (42000): Access denied\n";
inline const std::string kQuietLine = "2023-05-17 00:00:00.398 [INFO] [heartbeat] state ok, queue 0\n";

// What qv prints for them.
inline std::string Located(const std::string& dir) { return "客户端日志路径为" + dir + "\n"; }
inline std::string Heading(const std::string& day) { return "\n在" + day + "，检测到如下问题：\n"; }
// address: the bytes qv takes from the line, whatever they are.
inline std::string TimeoutFindingAt(const std::string& address) {
  return "本机到" + address + "的请求异常i/o timeout，建议检查防火墙配置及上行带宽，详情请参考" +
         DocLink("/document_detail/463116.html") + "。\n";
}
inline std::string TimeoutFinding(const std::string& host) { return TimeoutFindingAt("https://" + host); }
inline std::string SkewFinding() {
  return "The difference between the request time and the current time is too large.，"
         "本地时间与服务器时间相差15分钟以上，建议检查本地时间(时区)及NTP配置，修正后重启客户端即可，"
         "详情请参考" + DocLink("/document_detail/453084.html") + "。\n";
}
inline std::string LockFinding() {
  return "failed to execute query LOCK TABLES FOR BACKUP:，"
         "备份所用账号权限不足，所需要的最小权限集为RELOAD、LOCK TABLES、REPLICATION。（8.0还需要BACKUP_ADMIN），"
         "详情请参考" + DocLink("/document_detail/202329.html") + "。\n";
}
inline std::string NothingFound(const std::string& dir) {
  return dir + "检测完成，未发现异常。若需要进一步检测，建议指定路径或进行网络检测。参考:" +
         DocLink("/document_detail/463115.html") + "\n";
}

// The note told as the walk passes a link to a directory where days are.
inline std::string LinkedDay(const std::string& path) {
  return "qv: " + path + " is a symbolic link to a directory, not a day directory; its logs are not read\n";
}

// One run of qv in a fresh tree, the tree's root as working directory.
// "{root}" in args, env, out and fatal stands for the root's absolute path.
struct CheckCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const LogTree&)> build;
  std::string out;
  std::string fatal;  // the error after the date; empty: exit 0, nothing on stderr
  std::vector<std::string> env = {};
  std::string note = "";  // what a run that ends with status 0 writes on stderr, after the report
  std::string told = "";  // what the walk writes on stderr as it goes: after the log directory's line, before the rest
  // Under -json, what the document holds only as data: a value (as dumped) at each JSON pointer.
  std::vector<std::pair<std::string, std::string>> in_document = {};
};

inline std::string ExpandRoot(std::string text, const std::string& root) {
  for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

// err is told, then note where fatal is empty, else fatal behind a local time stamp.
inline void ExpectStderr(std::string err, const std::string& told, const std::string& fatal,
                         const std::string& note) {
  EXPECT_EQ(err.substr(0, told.size()), told);
  err.erase(0, told.size());
  if (fatal.empty()) {
    EXPECT_EQ(err, note);
    return;
  }
  const RE2 stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  EXPECT_TRUE(RE2::FullMatch(err.substr(0, 20), stamp)) << err;
  EXPECT_EQ(err.substr(std::min<size_t>(20, err.size())), fatal);
}

// The run of args once more in English (-lang en), beside the Chinese run whose
// stdout was zh_out (after shown) and whose document was zh_doc: the same
// status and standard error, as many lines, no Chinese but what the logs and
// their paths hold, and under -json the same data and a text that agrees.
inline void ExpectSameInEnglish(const std::vector<std::string>& args, const RunOptions& options,
                                std::string (*shown)(const std::string&), const std::string& zh_out,
                                int status, const Json& zh_doc, const std::string& told,
                                const std::string& fatal, const std::string& note) {
  SCOPED_TRACE("with -lang en");
  std::vector<std::string> en_args = args;
  en_args.insert(en_args.begin(), {"-lang", "en"});
  RunResult en = RunQv(en_args, options);
  std::string text = en.out;
  if (shown != nullptr) en.out = shown(en.out);
  EXPECT_EQ(en.status, status);
  ExpectStderr(en.err, told, fatal, note);
  EXPECT_EQ(LineFeeds(en.out), LineFeeds(zh_out)) << en.out;

  en_args.insert(en_args.begin(), "-json");
  RunResult json = RunQv(en_args, options);
  EXPECT_EQ(json.status, status);
  ExpectStderr(json.err, told, fatal, note);
  Json doc = ExpectValidReport(json.out);
  if (doc.is_null()) return;
  EXPECT_EQ(doc.at("language"), "en");
  bool verbose = std::find(args.begin(), args.end(), "-v") != args.end();
  EXPECT_EQ(CheckTextFromReport(doc, verbose), AsInDocument(text));
  EXPECT_EQ(ChineseLines(AsInDocument(text), QuotedFromLogs(doc)), std::vector<std::string>{});
  if (!zh_doc.is_null()) {
    EXPECT_EQ(WithoutWords(doc), WithoutWords(zh_doc));
  }
}

// Checks stdout, stderr and status, and the same run with -json and in
// English (ExpectSameInEnglish); a fatal case
// or one with a note also with both streams on one pipe, where the report text
// written before the error or note must come first. shown, if given, is
// applied to what qv wrote on stdout before it is compared.
inline void ExpectCheck(const CheckCase& c, RunOptions options = {},
                        std::string (*shown)(const std::string&) = nullptr) {
  SCOPED_TRACE(c.name);
  LogTree tree;
  c.build(tree);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(ExpandRoot(a, tree.root));
  for (const std::string& e : c.env) options.env.push_back(ExpandRoot(e, tree.root));
  options.cwd = tree.root;
  options.timeout_seconds = 20;
  std::string out = ExpandRoot(c.out, tree.root);
  std::string fatal = c.fatal.empty() ? "" : ExpandRoot(c.fatal, tree.root) + "\n";
  std::string note = ExpandRoot(c.note, tree.root);
  std::string told = ExpandRoot(c.told, tree.root);

  RunResult r = RunQv(args, options);
  std::string text = r.out;
  if (shown != nullptr) r.out = shown(r.out);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.status, fatal.empty() ? 0 : 1);
  ExpectStderr(r.err, told, fatal, note);

  // The same run as one JSON document: the same status and error line, and
  // the same report told as data.
  std::vector<std::string> json_args = args;
  json_args.insert(json_args.begin(), "-json");
  RunResult json = RunQv(json_args, options);
  EXPECT_EQ(json.status, r.status) << "with -json";
  ExpectStderr(json.err, told, fatal, note);
  Json doc = ExpectValidReport(json.out);
  if (!doc.is_null()) {
    bool verbose = std::find(args.begin(), args.end(), "-v") != args.end();
    EXPECT_EQ(CheckTextFromReport(doc, verbose), AsInDocument(text)) << "with -json";
    for (const auto& [pointer, value] : c.in_document) {
      Json::json_pointer at(pointer);
      EXPECT_EQ(doc.contains(at) ? doc.at(at).dump() : "(none)", value) << pointer;
    }
    if (!fatal.empty()) {
      const Json& error = doc.at("check").at("error");
      EXPECT_EQ(error.at("op").get<std::string>() + " " + ShownFromDocument(error.at("path")) + ": " +
                    error.at("cause").get<std::string>() + "\n",
                AsInDocument(fatal));
    }
  }
  ExpectSameInEnglish(args, options, shown, r.out, r.status, doc, told, fatal, note);
  if (fatal.empty() && note.empty() && told.empty()) return;

  options.merge_stderr = true;
  RunResult merged = RunQv(args, options);
  if (shown != nullptr) merged.out = shown(merged.out);
  out.insert(std::min(out.find('\n') + 1, out.size()), told);
  if (fatal.empty()) {
    EXPECT_EQ(merged.out, out + note);
    return;
  }
  EXPECT_EQ(merged.out.substr(0, out.size()), out);
  EXPECT_EQ(merged.out.substr(std::min(merged.out.size(), out.size() + 20)), fatal);
}

// c once more with -v: what it writes, less the lines that start with two
// spaces, must be what c expects without -v, byte for byte.
inline void ExpectCheckWithDetails(const CheckCase& c, RunOptions options = {}) {
  SCOPED_TRACE("with -v");
  CheckCase verbose = c;
  verbose.args = {"-v"};
  verbose.args.insert(verbose.args.end(), c.args.begin(), c.args.end());
  ExpectCheck(verbose, std::move(options), WithoutDetails);
}

}  // namespace qv::testing
