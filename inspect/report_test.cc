// End to end: the walk of a log tree and the per-day report, for both layouts.

#include <gtest/gtest.h>

#include "testing/log_tree.h"

namespace qv::testing {
namespace {

const std::vector<std::string> kDated = {"-t", "vm", "-l", "logs"};
const std::vector<std::string> kDatabase = {"-t", "db", "-l", "db"};

void OneDayWithTimeout(const LogTree& t) { t.File("logs/2023-05-17/a.log", TimeoutLine("vlt.example.com")); }
const std::string kOneDayReport =
    Located("logs") + Heading("2023-05-17") + TimeoutFinding("vlt.example.com");

TEST(Report, PrintsEachProblemOncePerDayNewestDayFirst) {
  const CheckCase cases[] = {
      {"days in descending byte order, no date parsing; quiet days and top-level files left out",
       kDated,
       [](const LogTree& t) {
         t.File("logs/2023-05-16/a.log", TimeoutLine("d16.example.com"));
         t.File("logs/2023-05-17/a.log", TimeoutLine("d17.example.com"));
         t.File("logs/2023-5-9/a.log", kSkewLine);
         t.File("logs/日志/a.log", kSkewLine);
         t.File("logs/2023-05-15/a.log", kQuietLine);
         t.File("logs/stray.log", kLockLine);
       },
       Located("logs") + Heading("日志") + SkewFinding() + Heading("2023-5-9") + SkewFinding() +
           Heading("2023-05-17") + TimeoutFinding("d17.example.com") + Heading("2023-05-16") +
           TimeoutFinding("d16.example.com")},
      {"files of a day in ascending byte order; the first file's first line is printed once",
       kDated,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", TimeoutLine("a.example.com"));
         t.File("logs/2023-05-17/Z.log", kQuietLine + TimeoutLine("z1.example.com") + TimeoutLine("z2.example.com"));
         t.File("logs/2023-05-17/b.log", kSkewLine + TimeoutLine("b.example.com") + kSkewLine);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("z1.example.com") + SkewFinding()},
      {"findings of one file in catalogue order", kDated,
       [](const LogTree& t) { t.File("logs/2023-05-17/a.log", kSkewLine + kLockLine + TimeoutLine("x.example.com")); },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("x.example.com") + LockFinding() + SkewFinding()},
      {"empty log directory", kDated, [](const LogTree& t) { t.Dir("logs"); },
       Located("logs") + NothingFound("logs")},
      {"days without problems", kDated,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", kQuietLine);
         t.File("logs/2023-05-17/empty.log", "");
         t.Dir("logs/2023-05-18");
         t.File("logs/stray.log", TimeoutLine("x.example.com"));
       },
       Located("logs") + NothingFound("logs")},
      {"a link to a file is scanned; a link to a directory is no day; sub-directories yield nothing",
       kDated,
       [](const LogTree& t) {
         t.File("outside/real.log", TimeoutLine("linked.example.com"));
         t.File("outside-day/a.log", kSkewLine);
         t.Link("logs/2099-01-01", "../outside-day");
         t.File("logs/2023-05-17/a.log", kQuietLine);
         t.Link("logs/2023-05-17/b.log", "../../outside/real.log");
         t.Link("logs/2023-05-17/c", "../../outside-day");
         t.File("logs/2023-05-17/d/nested.log", kLockLine);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("linked.example.com")},
      {"unknown source type reads days", {"-t", "xyz", "-l", "logs"}, OneDayWithTimeout, kOneDayReport},
      {"file source type with -l reads days", {"-t", "file", "-l", "logs"}, OneDayWithTimeout,
       kOneDayReport},
      {"log directory through a link", kDated,
       [](const LogTree& t) {
         t.File("real/2023-05-17/a.log", TimeoutLine("vlt.example.com"));
         t.Link("logs", "real");
       },
       kOneDayReport},
      {"absolute log directory", {"-t", "vm", "-l", "{root}/logs"}, OneDayWithTimeout,
       Located("{root}/logs") + Heading("2023-05-17") + TimeoutFinding("vlt.example.com")},
      {"database layout: agent.log only, no heading", kDatabase,
       [](const LogTree& t) {
         t.File("db/agent.log", kQuietLine + kLockLine + TimeoutLine("depot.example.com") + kLockLine);
         t.File("db/2023-05-17/a.log", kSkewLine);
         t.File("db/other.log", kSkewLine);
       },
       Located("db") + TimeoutFinding("depot.example.com") + LockFinding()},
      {"database layout without problems", kDatabase,
       [](const LogTree& t) { t.File("db/agent.log", kQuietLine); }, Located("db") + NothingFound("db")},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

TEST(Report, FatalErrorPrintsOnlyItsLine) {
  const CheckCase cases[] = {
      {"link to nowhere in a day, after findings", kDated,
       [](const LogTree& t) {
         t.File("logs/2023-05-18/a.log", TimeoutLine("vlt.example.com"));
         t.File("logs/2023-05-17/a.log", kSkewLine);
         t.Link("logs/2023-05-17/b.log", "gone.log");
       },
       Located("logs"), "open logs/2023-05-17/b.log: no such file or directory"},
      {"link loop in a day", kDated, [](const LogTree& t) { t.Link("logs/2023-05-17/loop", "loop"); },
       Located("logs"), "open logs/2023-05-17/loop: too many levels of symbolic links"},
      {"database layout without agent.log", kDatabase,
       [](const LogTree& t) { t.File("db/2023-05-17/agent.log", kLockLine); }, Located("db"),
       "open db/agent.log: no such file or directory"},
      {"absolute path named as given", {"-t", "db", "-l", "{root}/db"}, [](const LogTree& t) { t.Dir("db"); },
       Located("{root}/db"), "open {root}/db/agent.log: no such file or directory"},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

}  // namespace
}  // namespace qv::testing
