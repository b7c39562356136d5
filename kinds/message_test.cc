/*
 * Runs one table of sample log lines through MessageOf and checks the message that comes back. The
 * rows go from timestamps, levels, source tags and pids in many loggers' layouts to JSON, logfmt
 * and klog lines, whose message is put together from fields. Others hold text that merely
 * resembles a prefix and has to stay. One loop feeds the rows through, so a new format needs a new
 * row and no new code.
 */
#include "kinds/message.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::kinds {
namespace {

// What comes off the front of the loggers' lines, and what stays.
TEST(MessageOf, StripsWhatEveryLineOfALogStartsWith) {
  // The strings own their bytes, so a view that MessageOf returns into line stays valid while the
  // row is checked.
  struct Case {
    const char* name;
    std::string line;
    std::string message;
  };
  // Several rows mark a boundary between them, so a change to one rule should be read against its
  // counterpart. The pid 812 after a time goes, but the 3 after ERROR stays; Python's dashes go,
  // but the one in "upload - retry failed" stays. JSON without a message comes back whole, while
  // logfmt without one loses its level field. Where msg and an error are both present, they are
  // joined by one space with escapes undone: PutObject failed 403 "x".
  const Case cases[] = {
      {"client's own", "2023-05-16 11:42:17.560 [ERROR] [api] DescribeBackupPlans failed: x",
       "DescribeBackupPlans failed: x"},
      {"job tag", "2023-05-17 02:00:30.161 [ERROR] [job j-00b71c7e42] finished: failed", "finished: failed"},
      {"ISO with zone", "2023-05-16T11:42:17.560+08:00 ERROR [scheduler] read config: eof", "read config: eof"},
      {"ISO Z", "2023-05-16T03:24:02Z error upload failed", "upload failed"},
      {"Go's log", "2023/05/16 11:42:17 ERROR: open /x: permission denied", "open /x: permission denied"},
      {"syslog host and pid", "Jan  3 08:43:39 backup01 vevirorad[812]: ERROR chunk failed", "chunk failed"},
      {"syslog bare tag", "May 18 08:43:12 backup01 kernel: Out of memory", "Out of memory"},
      {"epoch", "1684237337 ERROR disk full", "disk full"},
      {"two-digit year first", "17/06/09 20:10:40 ERROR executor.Executor: Exception in task 0.0", "executor.Executor: Exception in task 0.0"},
      {"yymmdd hhmmss and a pid", "081109 203615 148 ERROR dfs.DataNode: writeBlock failed", "dfs.DataNode: writeBlock failed"},
      {"month and day, no year", "03-17 16:13:38.819 ERROR [sync] upload failed", "upload failed"},
      {"epoch with fraction", "1684237337.560 [error] disk full", "disk full"},
      {"level in angle brackets", "<error> disk full", "disk full"},
      {"pid after the time", "2023-05-16 11:42:17 812 ERROR disk full", "disk full"},
      {"zone abbreviation, pid in brackets", "2023-05-16 11:42:17.560 CST [4242] FATAL:  password failed",
       "password failed"},
      {"month first", "5/16/2023 11:42:17 AM Error service stopped", "service stopped"},
      {"bracketed time", "[2023-05-16 11:42:17] [错误] 上传文件失败", "上传文件失败"},
      {"Chinese level", "2023-05-16 11:42:17 错误 备份任务失败", "备份任务失败"},
      {"Python logging", "2023-05-16 11:42:17,560 - vlt.sync - ERROR - upload failed", "upload failed"},
      {"logback's logger", "2023-05-16 11:42:17,560 ERROR [pool-1-thread-3] c.c.v.Uploader - upload failed",
       "upload failed"},
      {"a dash in a message stays", "ERROR upload - retry failed", "upload - retry failed"},
      {"glog", "E0516 11:42:17.560123    1234 server.go:123] failed to sync pod", "failed to sync pod"},
      {"no prefix", "panic: runtime error: index out of range", "runtime error: index out of range"},
      {"a message that starts with a word", "x509: certificate signed by unknown authority",
       "x509: certificate signed by unknown authority"},
      {"a number in the message stays", "ERROR 3 files failed", "3 files failed"},
      {"byte order mark", "\xEF\xBB\xBF" "2023-05-16 11:42:17 ERROR boom", "boom"},
      {"JSON msg and error", R"({"level":"error","ts":1684237337.56,"msg":"PutObject failed","error":"403 \"x\""})",
       R"(PutObject failed 403 "x")"},
      {"JSON message, nested values skipped",
       R"({"ctx":{"a":[1,{"msg":"inner"}]},"message":"outer","level":"error"})", "outer"},
      {"JSON without a message", R"({"level":"error","code":7})", R"({"level":"error","code":7})"},
      {"logfmt", R"(time=2023-05-16T11:42:17Z level=error msg="upload failed" err="dial tcp: refused" n=3)",
       "upload failed dial tcp: refused"},
      {"logfmt after an epoch", R"(1684237337 level=error msg=boom)", "boom"},
      {"logfmt without msg is a message", "level=error code=7 what=disk", "code=7 what=disk"},
      {"klog structured", R"(E0516 11:42:17.560123 1 pod.go:1] "Error syncing pod" err="CrashLoopBackOff" pod="a")",
       "Error syncing pod CrashLoopBackOff"},
      {"only a prefix", "2023-05-16 11:42:17.560 [ERROR]", ""},
  };
  for (const Case& c : cases) {
    // A fresh buffer for each row keeps one row's text out of the next, and it outlives the view
    // compared below.
    std::string scratch;
    // Compares contents, whether the view points into the line or into scratch. A mismatch prints
    // the row's name and the loop goes on, so one run reports each failing format.
    EXPECT_EQ(MessageOf(c.line, scratch), c.message) << c.name;
  }
}

}  // namespace
}  // namespace qv::kinds
