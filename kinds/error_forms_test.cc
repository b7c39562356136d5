// Which lines are error lines: every form's own line, the client's shapes
// (its WARN lines say "failed" too), other logs' levels, and the words that
// only look like a form.
#include "kinds/error_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::kinds {
namespace {

TEST(ErrorForms, EachFormsLineIsAnErrorLineHoldingIt) {
  for (const ErrorForm& form : ErrorForms()) {
    // The literal is the form cut, or the form with its context.
    EXPECT_TRUE(form.form.find(form.literal) != std::string_view::npos ||
                form.literal.find(form.form) != std::string_view::npos)
        << form.literal;
    EXPECT_NE(form.example.find(form.literal), std::string_view::npos) << form.literal;
    EXPECT_TRUE(IsErrorLine(form.example)) << form.example;
  }
  EXPECT_EQ(ErrorLiterals().size(), ErrorForms().size());
}

struct LineCase {
  std::string_view line;
  bool error;
};

TEST(ErrorForms, LinesByTheirLevelAndForms) {
  const LineCase cases[] = {
      // The client's own lines (examples/logs): the level decides.
      {"2023-05-17 02:00:30.161 [ERROR] [job j-00b71c7e42] finished: failed, 0 of 23 changed files uploaded", true},
      {"2023-05-17 01:00:01.120 [ERROR] [plan p-00c3a9] full backup failed, exit code 1", true},
      {"2023-05-16 02:00:05.019 [WARN] [uploader] PutObject attempt 1 failed: Put \"https://depot-cn-hangzhou.vlt."
       "example.com/c-000a1b2c3d4e5f60/chunks/8e/8e41f0\" : dial tcp 198.51.100.24:443: connection reset",
       false},
      {"2023-05-17 02:00:15.004 [WARN] [api] ReportJobState failed to send: Post \"https://vlt.cn-hangzhou.example."
       "com/api/v1/jobs/j-00b71c7e42/state\": EOF",
       false},
      {"2023-05-17 02:00:15.004 [INFO] [uploader] retrying after failed to connect", false},
      {"2023-05-17 02:00:15.004 [DEBUG] [scanner] ERROR count reset", false},
      {"2023-05-17 02:00:15.004 [WARN] [api] panic: recovered in handler", false},
      {"2023-05-15 00:00:01.204 [INFO] [main] vevirorad 2.14.3 started, pid 812", false},
      // Other logs' levels: bracketed in any case, bare in upper case, keyed.
      {"2024-03-02 04:10:22,417 ERROR [main] c.v.Upload - failed", true},
      {"2024-03-02 04:10:22,417 WARN  [main] c.v.Upload - failed to upload part 3, retrying", false},
      {"2024-03-02 04:10:22 [warn] 1187#1187: *52 upstream server temporarily disabled, ERROR 502", false},
      {"Jan  2 04:10:22 host vlt-agent[812]: WARNING: failed to read /etc/vlt/proxy.conf", false},
      {"Jan  2 04:10:22 host vlt-agent[812]: ERROR: snapshot of /data failed", true},
      {"time=\"2024-03-02T04:10:22+08:00\" level=warning msg=\"failed to refresh token, ERROR ignored\"", false},
      {"time=\"2024-03-02T04:10:22+08:00\" level=info msg=\"last run: PANIC recovered\"", false},
      {"{\"level\":\"warn\",\"ts\":1709323822.417,\"msg\":\"failed to flush\",\"err\":\"ERROR 5\"}", false},
      {"{\"level\": \"info\", \"msg\": \"upload: error: none\"}", false},
      {"{\"ts\":1709323822.417,\"level\":\"error\",\"msg\":\"upload part\"}", true},
      {"2024-03-02 04:10:22 [警告] 上传失败，将重试", false},
      {"2024-03-02 04:10:22 [信息] 备份完成，0 个失败", false},
      // No level: a form standing as a word decides.
      {"panic: runtime error: index out of range [3] with length 3", true},
      {"goroutine 1 [running]: main.main() failed to recover", true},
      {"vlt-agent: error: unknown flag: --regoin", true},
      {"2024/03/02 04:10:22 open /data/x: ERROR_ACCESS_DENIED", false},
      {"2024/03/02 04:10:22 dns: rcode NOERROR answers=2", false},
      {"2024/03/02 04:10:22 summary: ERRORS=0 WARNINGS=2", false},
      {"2024/03/02 04:10:22 summary: files=12 ERROR: 1", true},
      {"2024/03/02 04:10:22 nopanic: fine", false},
      {"2024/03/02 04:10:22 unfailed tolerance", false},
      {"2024/03/02 04:10:22 the job failed tomorrow", false},
      // Chinese forms count only as the level.
      {"2024-03-02 04:10:22 错误 备份任务 j-00c1 中止", true},
      {"2024-03-02 04:10:22 [错误]：磁盘空间不足", true},
      // No form the scan looks for: 错误 neither bracketed nor between spaces.
      {"2024-03-02 04:10:22 错误：磁盘空间不足", false},
      {"2024-03-02 04:10:22 备份错误 3 次", false},
      {"2024-03-02 04:10:22 上传失败：连接被重置", false},
      {"2024-03-02 04:10:22 [INFO] 任务结束，文件读取异常已忽略", false},
      {"2024-03-02 04:10:22 j-00c1 第 3 次重试 [异常] 读取超时", true},
      // No form at all, however it reads.
      {"2024-03-02 04:10:22 [Err] boom", false},
      {"", false},
      {std::string_view("\xff\xfe\x00" "ERROR: bad\x00\x01", 15), true},  // binary bytes around it
      {"\xe9\x94\x99", false},  // the first bytes of 错误 cut short
  };
  for (const LineCase& c : cases) EXPECT_EQ(IsErrorLine(c.line), c.error) << c.line;
}

// Where the level word stands past the head it is no level, so a message
// that only mentions one is judged by its forms.
TEST(ErrorForms, TheLevelIsLookedForInTheHeadOnly) {
  std::string far(300, 'x');
  EXPECT_TRUE(IsErrorLine("2024/03/02 " + far + " [WARN] failed to open"));
  EXPECT_FALSE(IsErrorLine("2024/03/02 [WARN] " + far + " failed to open"));
  std::string long_line = "2024/03/02 04:10:22 [ERROR] " + std::string(64 * 1024, 'y');
  EXPECT_TRUE(IsErrorLine(long_line));
}

}  // namespace
}  // namespace qv::kinds
