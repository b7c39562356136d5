// In process: the records the walk hands the writers for a log tree, in both
// layouts, so that what a day keeps, counts and names is pinned without a
// process or a language in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/recipes.h"
#include "check/walk.h"
#include "testing/loaded_tables.h"
#include "testing/log_tree.h"
#include "util/error.h"

namespace qv::check {
namespace {

using testing::kLockLine;
using testing::kQuietLine;
using testing::kSkewLine;
using testing::LogTree;
using testing::TimeoutLine;

const RecipeList& Catalogue() { return testing::LoadedCatalogue(); }

// A report as one line per fact, the paths under the log directory:
//   "day D: FILE KEY@LINE xCOUNT ADDRESS" per finding, "tally D KEY lines=N files=N" per tally,
//   in catalogue order, "failed PATH" per read failure, then the day counts.
std::string Render(const Report& report, const std::string& agent_path) {
  std::string out;
  for (const DailyDiagnosis& day : report.dailyDiagInfo) {
    for (const FileDiagnosis& file : day.fileDiagList) {
      for (const Diagnosis& finding : file.diagInfo) {
        out += "day " + day.date + ": " + RelativePath(file, agent_path) + " " + finding.recipe->Key + "@" +
               std::to_string(finding.line_number) + " x" + std::to_string(finding.count) +
               (finding.address.empty() ? "" : " " + finding.address) + "\n";
      }
    }
    // In catalogue order: the map's own order is no fact of the walk's.
    for (const Recipe& recipe : Catalogue()) {
      auto tally = day.tallies.find(recipe.Identifier);
      if (tally == day.tallies.end()) continue;
      out += "tally " + day.date + " " + recipe.Key + " lines=" + std::to_string(tally->second.lines) +
             " files=" + std::to_string(tally->second.files) + "\n";
    }
  }
  for (const ReadFailure& failure : report.read_errors) out += "failed " + failure.path + "\n";
  out += "days=" + std::to_string(report.days_present) + " newest=" + report.newest_day +
         (report.no_day_directories ? " no-day-directories" : "") + "\n";
  return out;
}

struct WalkCase {
  const char* name;
  const char* source_type;
  std::function<void(const LogTree&)> make;
  std::string records;
  scan::LineNumbers numbers = scan::LineNumbers::kCount;
};

TEST(WalkRecords, EachDayKeepsItsProblemsOnceAndCountsThemAll) {
  const WalkCase cases[] = {
      {"days newest first by bytes; a quiet day is read but keeps no record", "vm",
       [](const LogTree& t) {
         t.File("logs/2023-05-16/a.log", TimeoutLine("d16.example.com"));
         t.File("logs/2023-05-17/a.log", kQuietLine);
         t.File("logs/2023-05-15/a.log", kSkewLine);
         t.File("logs/stray.log", kLockLine);
       },
       "day 2023-05-16: 2023-05-16/a.log io_timeout@1 x1 https://d16.example.com\n"
       "tally 2023-05-16 io_timeout lines=1 files=1\n"
       "day 2023-05-15: 2023-05-15/a.log clock_skew@1 x1\n"
       "tally 2023-05-15 clock_skew lines=1 files=1\n"
       "days=3 newest=2023-05-17\n"},
      {"the first file in name order names a problem; the tally counts every file's lines", "vm",
       [](const LogTree& t) {
         t.File("logs/2023-05-17/b.log", kQuietLine + TimeoutLine("b.example.com") + TimeoutLine("b2.example.com"));
         t.File("logs/2023-05-17/B.log", kQuietLine + kQuietLine + TimeoutLine("upper.example.com"));
         t.File("logs/2023-05-17/c.log", kSkewLine);
       },
       "day 2023-05-17: 2023-05-17/B.log io_timeout@3 x1 https://upper.example.com\n"
       "day 2023-05-17: 2023-05-17/c.log clock_skew@1 x1\n"
       "tally 2023-05-17 io_timeout lines=3 files=2\n"
       "tally 2023-05-17 clock_skew lines=1 files=1\n"
       "days=1 newest=2023-05-17\n"},
      {"one file's findings in catalogue order, whatever the order of its lines", "vm",
       [](const LogTree& t) { t.File("logs/2023-05-17/a.log", kSkewLine + kLockLine + TimeoutLine("x.example.com")); },
       "day 2023-05-17: 2023-05-17/a.log io_timeout@3 x1 https://x.example.com\n"
       "day 2023-05-17: 2023-05-17/a.log lock_tables_denied@2 x1\n"
       "day 2023-05-17: 2023-05-17/a.log clock_skew@1 x1\n"
       "tally 2023-05-17 io_timeout lines=1 files=1\n"
       "tally 2023-05-17 lock_tables_denied lines=1 files=1\n"
       "tally 2023-05-17 clock_skew lines=1 files=1\n"
       "days=1 newest=2023-05-17\n"},
      {"lines unnumbered unless asked", "vm",
       [](const LogTree& t) { t.File("logs/2023-05-17/a.log", kQuietLine + kSkewLine); },
       "day 2023-05-17: 2023-05-17/a.log clock_skew@0 x1\n"
       "tally 2023-05-17 clock_skew lines=1 files=1\n"
       "days=1 newest=2023-05-17\n",
       scan::LineNumbers::kSkip},
      {"a link to a file is scanned; a link to a directory is no day, a sub-directory no file", "vm",
       [](const LogTree& t) {
         t.File("outside/real.log", kLockLine);
         t.File("outside-day/a.log", kSkewLine);
         t.Link("logs/2099-01-01", "../outside-day");
         t.Link("logs/2023-05-17/b.log", "../../outside/real.log");
         t.File("logs/2023-05-17/d/nested.log", kSkewLine);
       },
       "day 2023-05-17: 2023-05-17/b.log lock_tables_denied@1 x1\n"
       "tally 2023-05-17 lock_tables_denied lines=1 files=1\n"
       "days=1 newest=2023-05-17\n"},
      {"files but no day directory", "vm", [](const LogTree& t) { t.File("logs/stray.log", kSkewLine); },
       "days=0 newest= no-day-directories\n"},
      {"an empty log directory is no such case", "vm", [](const LogTree& t) { t.Dir("logs"); },
       "days=0 newest=\n"},
      {"the database layout reads agent.log alone, under no day", "db",
       [](const LogTree& t) {
         t.File("logs/agent.log", kQuietLine + kLockLine + kLockLine);
         t.File("logs/2023-05-17/a.log", kSkewLine);
         t.File("logs/other.log", kSkewLine);
       },
       "day : agent.log lock_tables_denied@2 x2\n"
       "tally  lock_tables_denied lines=2 files=1\n"
       "days=0 newest=\n"},
  };
  Scanner scanner = MakeScanner(Catalogue());
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogTree tree;
    c.make(tree);
    std::string agent_path = tree.Path("logs");
    Report report = WalkLogs(scanner, agent_path, ParseSourceType(c.source_type), c.numbers);
    EXPECT_EQ(Render(report, agent_path), c.records);
  }
}

TEST(WalkRecords, WhatCannotBeOpenedEndsTheWalkNamingIt) {
  struct FatalCase {
    const char* name;
    const char* source_type;
    std::function<void(const LogTree&)> make;
    std::string error;  // {logs} for the log directory's path
  };
  const FatalCase cases[] = {
      {"a link to nowhere among a day's files", "vm",
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", kSkewLine);
         t.Link("logs/2023-05-17/b.log", "missing.log");
       },
       "open {logs}/2023-05-17/b.log: no such file or directory"},
      {"no agent.log in the database layout", "db", [](const LogTree& t) { t.Dir("logs"); },
       "open {logs}/agent.log: no such file or directory"},
      {"no log directory", "vm", [](const LogTree&) {}, "open {logs}: no such file or directory"},
  };
  Scanner scanner = MakeScanner(Catalogue());
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogTree tree;
    c.make(tree);
    std::string agent_path = tree.Path("logs");
    std::string expected = c.error;
    expected.replace(expected.find("{logs}"), 6, agent_path);
    try {
      WalkLogs(scanner, agent_path, ParseSourceType(c.source_type));
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

}  // namespace
}  // namespace qv::check
