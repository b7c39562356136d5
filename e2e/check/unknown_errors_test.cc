// End to end: the error lines no catalogue text names, as the check process
// tells them: the note after a report that found nothing known, nothing
// beside a known problem, the document's kinds, and the same kinds on one
// processor as on all of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/json_report.h"
#include "testing/log_tree.h"
#include "testing/run_qv.h"

namespace qv::testing {
namespace {

const std::string kX509 =
    "2023-05-17 02:00:00.100 [ERROR] [uploader] PutObject failed: Put \"https://files.example.net/c/1\": x509: "
    "certificate signed by unknown authority\n";
const std::string kAccessKey =
    "2023-05-17 02:00:00.200 [ERROR] [api] ListObjects failed: 403 InvalidAccessKeyId: The access key Id you "
    "provided does not exist in our records.\n";
// An error line that holds a catalogue text: a known problem, never an unknown one.
const std::string kKnownError =
    "2023-05-17 02:00:30.160 [ERROR] [uploader] InitiateMultipartUpload failed: dial tcp 198.51.100.24:443: "
    "i/o timeout\n";
// What is no error line: a warning that says "failed", and an info line.
const std::string kWarning = "2023-05-17 02:00:05.019 [WARN] [uploader] PutObject attempt 1 failed: EOF\n";

std::string Repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

TEST(UnknownErrors, TheCheckTellsThemOnlyWhereNothingKnownWasFound) {
  struct Case {
    const char* name;
    std::string log;
    std::vector<std::string> args;  // after -t vm -l TREE
    std::string err;                // {n}: as many as the case has
    int64_t lines;                  // the document's unknown lines
    int64_t kinds;
  };
  const std::string only_unknown = Repeat(kX509, 3) + kQuietLine + Repeat(kAccessKey, 2) + kWarning;
  const Case cases[] = {
      {"unknown errors alone: the note, in English",
       only_unknown, {"-lang", "en"},
       "qv: no known problem, but 5 error lines of 2 kinds that qv does not know; qv -a diagnose lists them\n", 5, 2},
      {"unknown errors alone: the note, in Chinese",
       only_unknown, {},
       "qv: 未发现已知问题，但有2类共5行qv不认识的错误日志；qv -a diagnose可列出它们\n", 5, 2},
      {"one line, one kind: singular",
       kX509, {"-lang", "en"},
       "qv: no known problem, but 1 error line of 1 kind that qv does not know; qv -a diagnose lists it\n", 1, 1},
      {"beside a known problem: no note, and its error line is not unknown",
       only_unknown + kKnownError, {"-lang", "en"}, "", 5, 2},
      {"warnings and info lines only: nothing unknown, no note",
       kWarning + kQuietLine, {"-lang", "en"}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogTree tree;
    tree.File("2023-05-17/vevirorad.log", c.log);
    std::vector<std::string> args = {"-t", "vm", "-l", tree.root};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult text = RunQv(args);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, c.err);

    args.push_back("-json");
    RunResult json = RunQv(args);
    EXPECT_EQ(json.err, "") << "the document holds the kinds; no note beside it";
    Json doc = ExpectValidReport(json.out);
    if (doc.is_null()) continue;
    EXPECT_EQ(doc["check"]["unknown"]["lines"], c.lines);
    EXPECT_EQ(doc["check"]["unknown"]["kinds"], c.kinds);
  }
}

// A kind's place is named under the log directory once, as -v names a
// finding's: a day that shares the directory's name (-l logs, day logs/logs)
// keeps its name.
TEST(UnknownErrors, PlacesAreNamedUnderTheLogDirectoryOnce) {
  LogTree tree;
  tree.File("logs/logs/vevirorad.log", kQuietLine + kX509);
  RunOptions options;
  options.cwd = tree.root;
  RunResult run = RunQv({"-t", "vm", "-l", "logs", "-json"}, options);
  Json doc = ExpectValidReport(run.out);
  ASSERT_FALSE(doc.is_null()) << run.err;
  ASSERT_EQ(doc["check"]["unknown"]["groups"].size(), 1u);
  EXPECT_EQ(doc["check"]["unknown"]["groups"][0]["first"]["file"], "logs/vevirorad.log");
  EXPECT_EQ(doc["check"]["unknown"]["groups"][0]["first"]["line"], 2);
}

// The kinds, their counts, first places and examples are the walk's, whatever
// thread scanned which file: days of files large enough to go to the helpers,
// with kinds shared across files and days.
TEST(UnknownErrors, TheSameKindsOnOneProcessorAsOnAll) {
  if (FindProgram("taskset").empty()) GTEST_SKIP() << "no taskset (package util-linux)";
  LogTree tree;
  const std::string quiet = Repeat(kQuietLine, 20000);  // about 1.3 MiB
  for (const char* day : {"2023-05-15", "2023-05-16", "2023-05-17"}) {
    for (int file = 0; file < 4; ++file) {
      std::string log = quiet;
      for (int k = 0; k <= file; ++k) {
        log += "2023-05-17 02:00:00.100 [ERROR] [job j-" + std::to_string(k) + "] step " + std::string(1, 'a' + k) +
               "lpha" + std::string(1, 'a' + file) + " broke: exit status " + std::to_string(file) + "\n";
      }
      log += quiet + kX509;
      tree.File(std::string(day) + "/job_" + std::to_string(file) + ".log", log);
    }
  }
  RunResult all = RunQv({"-t", "vm", "-l", tree.root, "-json", "-v"});
  RunOptions pinned;
  pinned.prefix = {"taskset", "-c", "0"};
  RunResult one = RunQv({"-t", "vm", "-l", tree.root, "-json", "-v"}, pinned);
  ASSERT_EQ(all.status, 0) << all.err;
  Json doc = ExpectValidReport(all.out);
  ASSERT_FALSE(doc.is_null());
  EXPECT_GT(doc["check"]["unknown"]["kinds"].get<int64_t>(), 1);
  EXPECT_EQ(doc["check"]["unknown"]["lines"], 3 * (4 + 1 + 2 + 3 + 4));
  Json pinned_doc = ExpectValidReport(one.out);
  ASSERT_FALSE(pinned_doc.is_null());
  EXPECT_EQ(pinned_doc["check"]["unknown"], doc["check"]["unknown"]);
}

}  // namespace
}  // namespace qv::testing
