// In process: the records the walk hands the writers for a log tree, in both
// layouts, so that what a day keeps, counts and names is pinned without a
// process or a language in between.
#include <sched.h>

#include <gtest/gtest.h>

#include <random>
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

// The scanners are built from this same list that Render goes through. Tallies are keyed by a
// recipe's Identifier, so both sides must use one catalogue for the lookups to match.
const RecipeList& Catalogue() { return testing::LoadedCatalogue(); }

// A report as one line per fact, the paths under the log directory:
//   "day D: FILE KEY@LINE xCOUNT ADDRESS" per finding, "tally D KEY lines=N files=N" per tally,
//   in catalogue order, "failed PATH" per read failure, then the day counts.
std::string Render(const Report& report, const std::string& agent_path) {
  // The text is compared as a whole with a case's records, so an extra line, a missing one or a
  // changed order fails the test, not only a wrong value.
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
      // The lookup goes by Identifier while the line shows the shorter Key. A recipe without a
      // tally that day prints nothing. In the database layout the date is empty, which leaves two
      // spaces after "tally".
      auto tally = day.tallies.find(recipe.Identifier);
      if (tally == day.tallies.end()) continue;
      out += "tally " + day.date + " " + recipe.Key + " lines=" + std::to_string(tally->second.lines) +
             " files=" + std::to_string(tally->second.files) + "\n";
    }
  }
  // These are failures the walk records and carries on from. A file that cannot be opened is
  // another matter: it throws, as the last test pins, and leaves no report to render.
  for (const ReadFailure& failure : report.read_errors) out += "failed " + failure.path + "\n";
  // "newest=" is printed even with no day to name, so an empty log directory gives "days=0
  // newest=". Only the extra word at the end tells it from a directory that holds files but no
  // day.
  out += "days=" + std::to_string(report.days_present) + " newest=" + report.newest_day +
         (report.no_day_directories ? " no-day-directories" : "") + "\n";
  return out;
}

// One tree and what the walk must make of it: make fills an empty LogTree, and records is the
// exact text Render must give for it. Numbering is on unless a case says otherwise.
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
         // The days are written out of order, so the order of the records must come from the walk.
         // The quiet 17th gets no "day" or "tally" line, yet it counts in days=3 and is the
         // newest.
         t.File("logs/2023-05-16/a.log", TimeoutLine("d16.example.com"));
         t.File("logs/2023-05-17/a.log", kQuietLine);
         t.File("logs/2023-05-15/a.log", kSkewLine);
         // This holds a known problem but lies beside the day directories. Were it read, a
         // lock_tables_denied line would turn up in the records.
         t.File("logs/stray.log", kLockLine);
       },
       "day 2023-05-16: 2023-05-16/a.log io_timeout@1 x1 https://d16.example.com\n"
       "tally 2023-05-16 io_timeout lines=1 files=1\n"
       "day 2023-05-15: 2023-05-15/a.log clock_skew@1 x1\n"
       "tally 2023-05-15 clock_skew lines=1 files=1\n"
       "days=3 newest=2023-05-17\n"},
      {"the first file in name order names a problem; the tally counts every file's lines", "vm",
       [](const LogTree& t) {
         // "B" sorts before "b" by bytes, so B.log names the timeout although b.log is written
         // first. The finding's x1 is B.log's own count; the tally adds both files, 1 + 2 = 3
         // lines in 2 files. Both the case-sensitive order and the split between finding and tally
         // are pinned here.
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
         // A date far ahead makes a mistake plain: if a linked directory counted as a day, the
         // last line would read days=2 newest=2099-01-01. The link's target is relative to logs,
         // the next one's to the day directory.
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
  // One scanner serves all the cases in turn, so anything a walk left behind in it would show in
  // the next case's records.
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

// The kind whose first line is example; null if none.
const kinds::Kind* KindOf(const kinds::Unknown& unknown, std::string_view example) {
  // The match is on every byte, so a line kept with its carriage return or cut short is not found.
  // The pointer leads into unknown.groups and holds only as long as the report does.
  for (const kinds::Kind& kind : unknown.groups) {
    if (kind.example == example) return &kind;
  }
  return nullptr;
}

// Error lines no recipe knows, each a kind of its own whatever the grouping.
const std::string kDiskLine = "2023-05-17 03:00:00.001 [ERROR] [uploader] disk full writing /var/cache/vlt/part-0001";
// Unlike kQuietLine and kSkewLine, these constants carry no line end. They can therefore be
// compared with a kind's example as they are, and each test adds the ending it wants to try.
const std::string kX509Line =
    "2023-05-17 04:00:00.000 [ERROR] [uploader] x509: certificate signed by unknown authority";
// This line has neither time stamp nor level, so it must be known as an error by its words alone.
const std::string kPanicLine = "panic: runtime error: invalid memory address or nil pointer dereference";
const std::string kWarnFailedLine = "2023-05-17 02:00:15.004 [WARN] [api] failed to refresh token, retrying";

// Every error line the catalogue does not know is counted once, in its kind,
// at the place -v names a finding by; a line that also holds an identifier is
// the known problem's alone, and a WARN line is none, whatever it says.
TEST(WalkRecords, UnknownErrorLinesAreCountedOnceAndPlaced) {
  LogTree tree;
  // By line: 1 quiet, 2 skew, 3 and 4 disk, 5 timeout, 6 the warning, 7 lock, 8 disk. The places
  // expected below rest on this order, so a line added here moves them.
  tree.File("logs/2023-05-17/a.log", kQuietLine + kSkewLine + kDiskLine + "\n" + kDiskLine + "\n" +
                                         TimeoutLine("a.example.com") + kWarnFailedLine + "\n" + kLockLine +
                                         kDiskLine + "\n");
  // Two line ends are tried at once: a CRLF, whose carriage return must not reach the example, and
  // a last line with no end at all, which must still count.
  tree.File("logs/2023-05-17/b.log", kX509Line + "\r\n" + kPanicLine);
  tree.File("logs/2023-05-16/a.log", kQuietLine + kDiskLine + "\n");
  std::string agent_path = tree.Path("logs");
  for (bool keep_places : {false, true}) {
    for (scan::LineNumbers numbers : {scan::LineNumbers::kSkip, scan::LineNumbers::kCount}) {
      SCOPED_TRACE(std::string(keep_places ? "places" : "no places") +
                   (numbers == scan::LineNumbers::kCount ? ", numbered" : ", unnumbered"));
      Scanner scanner = MakeScanner(Catalogue());
      scanner.keep_places = keep_places;
      Report report = WalkLogs(scanner, agent_path, ParseSourceType("vm"), numbers);
      auto at = [&](const char* file, int64_t line) {
        return kinds::Place{file, numbers == scan::LineNumbers::kCount ? line : 0};
      };
      // The known problems are counted as without the kinds.
      ASSERT_EQ(report.dailyDiagInfo.size(), 1u);
      // The one day record is the 17th's: the 16th has only an unknown error, which makes no
      // finding. The tallies are keyed by whole identifiers, so each is looked up by how it
      // begins.
      for (const char* key : {"i/o timeout", "The difference between", "failed to execute query"}) {
        auto tally = std::find_if(report.dailyDiagInfo[0].tallies.begin(), report.dailyDiagInfo[0].tallies.end(),
                                  [&](const auto& entry) { return entry.first.starts_with(key); });
        ASSERT_NE(tally, report.dailyDiagInfo[0].tallies.end()) << key;
        EXPECT_EQ(tally->second.lines, 1) << key;
      }
      const kinds::Unknown& unknown = report.unknown;
      // Four disk lines, three on the 17th and one on the 16th, plus the x509 line and the panic
      // make six. The three known problems and the warning add nothing.
      EXPECT_EQ(unknown.lines, 6);
      EXPECT_EQ(unknown.dropped, 0);
      EXPECT_EQ(unknown.kinds, static_cast<int64_t>(unknown.groups.size()));
      EXPECT_EQ(unknown.groups.size(), 3u);
      const kinds::Kind* disk = KindOf(unknown, kDiskLine);
      ASSERT_NE(disk, nullptr);
      EXPECT_EQ(disk->lines, 4);
      EXPECT_EQ(disk->days_seen, 2);
      // The days are ordered by date, but the first place is the first one the walk meets. As the
      // walk takes the newest day first, first_day is the 16th while first lies on the 17th.
      EXPECT_EQ(disk->first_day, "2023-05-16");
      EXPECT_EQ(disk->last_day, "2023-05-17");
      EXPECT_EQ(disk->first, at("2023-05-17/a.log", 3));
      std::vector<kinds::Place> places;
      if (keep_places) {
        // Places come in walk order too, so the older day's is last. With keep_places off the list
        // must stay empty, though the count and the first place are still there.
        places = {at("2023-05-17/a.log", 3), at("2023-05-17/a.log", 4), at("2023-05-17/a.log", 8),
                  at("2023-05-16/a.log", 2)};
      }
      EXPECT_EQ(disk->places, places);
      const kinds::Kind* x509 = KindOf(unknown, kX509Line);
      ASSERT_NE(x509, nullptr);
      EXPECT_EQ(x509->lines, 1);
      EXPECT_EQ(x509->first, at("2023-05-17/b.log", 1));
      const kinds::Kind* panic = KindOf(unknown, kPanicLine);
      ASSERT_NE(panic, nullptr);
      EXPECT_EQ(panic->first, at("2023-05-17/b.log", 2));
      EXPECT_EQ(unknown.groups.front().example, kDiskLine);  // most lines first
    }
  }
}

// The database layout has no days: a kind's days stay empty, its place is agent.log's.
TEST(WalkRecords, UnknownErrorLinesOfTheDatabaseLayoutHaveNoDay) {
  LogTree tree;
  tree.File("logs/agent.log", kQuietLine + kLockLine + kX509Line + "\n");
  Scanner scanner = MakeScanner(Catalogue());
  Report report = WalkLogs(scanner, tree.Path("logs"), ParseSourceType("db"), scan::LineNumbers::kCount);
  ASSERT_EQ(report.unknown.groups.size(), 1u);
  const kinds::Kind& kind = report.unknown.groups[0];
  EXPECT_EQ(kind.lines, 1);
  EXPECT_EQ(kind.days_seen, 0);
  EXPECT_EQ(kind.first_day, "");
  EXPECT_EQ(kind.last_day, "");
  EXPECT_EQ(kind.first, (kinds::Place{"agent.log", 3}));
  EXPECT_EQ(kind.example, kX509Line);
}

// Binary bytes, lines of 64 KiB and more, invalid UTF-8: every error line
// counted once, each kept to the bytes a line is kept to, no crash.
TEST(WalkRecords, UnknownErrorLinesAmongBadBytes) {
  LogTree tree;
  // The length must be given: the text starts with a zero byte, where a plain C string would end.
  // The 19 bytes include the zero at the end.
  const std::string binary("\0\x01\xff\xfe\0 ERROR \x80\x81 bad\0", 19);
  const std::string long_error = "2023-05-17 05:00:00.000 [ERROR] " + std::string(70000, 'z');
  // Three ways to be invalid: a three-byte sequence cut after two bytes, a lead byte followed by
  // "(", and a byte that UTF-8 never uses.
  const std::string invalid = "2023-05-17 05:00:01.000 [ERROR] \xe9\x94 \xc3\x28 \xff name";
  tree.File("logs/2023-05-17/a.bin", binary + "\n" + std::string(200000, '\0') + "\n" + binary + "\n");
  // The last x509 text follows long_error with no line end between them, so it is the tail of one
  // line of over 70,000 bytes. Three errors here and two in a.bin make the five expected.
  tree.File("logs/2023-05-17/b.log", long_error + "\n" + invalid + "\n" + long_error + kX509Line + "\n");
  Scanner scanner = MakeScanner(Catalogue());
  scanner.keep_places = true;
  Report report = WalkLogs(scanner, tree.Path("logs"), ParseSourceType("vm"), scan::LineNumbers::kCount);
  EXPECT_EQ(report.unknown.lines, 5);
  int64_t sum = 0;
  for (const kinds::Kind& kind : report.unknown.groups) {
    sum += kind.lines;
    EXPECT_LE(kind.example.size(), kinds::kMaxLineBytes);
  }
  EXPECT_EQ(sum, 5);
  const kinds::Kind* bad = KindOf(report.unknown, binary);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->places, (std::vector<kinds::Place>{{"2023-05-17/a.bin", 1}, {"2023-05-17/a.bin", 3}}));
  const kinds::Kind* odd = KindOf(report.unknown, invalid);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->first, (kinds::Place{"2023-05-17/b.log", 2}));
}

// Files large enough for the helpers, error lines of a few kinds strewn among
// known ones and quiet ones: the same kinds, counts and places on one
// processor (no helper) as on several, and as many lines as were written.
TEST(WalkRecords, UnknownErrorKindsAreTheSameWhateverThreadScannedWhich) {
  LogTree tree;
  // The seed is fixed and the standard defines this generator's output, so every run writes the
  // same files.
  std::mt19937 random(20240104);
  const std::string kinds_written[] = {kDiskLine, kX509Line, kPanicLine,
                                       "2023-05-17 06:00:00.000 [FATAL] [main] cannot lock /var/run/vlt.pid"};
  int64_t written = 0;
  for (const char* day : {"2023-05-16", "2023-05-17"}) {
    for (int file = 0; file < 5; ++file) {
      std::string text;
      while (text.size() < (3u << 19)) {  // 1.5 MiB: past the hand-over size
        switch (random() % 50) {
          // About one line in fifty is an unknown error, and written counts just these. That gives
          // the walks a total to meet which does not come from the scanner.
          case 0: text += kinds_written[random() % 4] + "\n"; ++written; break;
          case 1: text += kSkewLine; break;
          case 2: text += kWarnFailedLine + "\n"; break;
          default: text += kQuietLine;
        }
      }
      tree.File(std::string("logs/") + day + "/c" + std::to_string(file) + ".log", text);
    }
  }
  Scanner scanner = MakeScanner(Catalogue());
  scanner.keep_places = true;
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // The processor is picked from those the process may use, as processor 0 need not be among them
  // and a mask with none allowed is refused.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  // The mask applies to the calling thread, and threads started later inherit it, so it must be
  // set before the walk. It must be put back before the second walk, or that one would be confined
  // as well.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  Report alone = WalkLogs(scanner, tree.Path("logs"), ParseSourceType("vm"), scan::LineNumbers::kCount);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  Report helped = WalkLogs(scanner, tree.Path("logs"), ParseSourceType("vm"), scan::LineNumbers::kCount);
  EXPECT_EQ(alone.unknown.lines, written);
  EXPECT_EQ(alone.unknown.groups.size(), 4u);
  // The comparison takes in the places, as keep_places is on, so their order must not depend on
  // which thread finished first.
  EXPECT_TRUE(alone.unknown == helped.unknown);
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
         // The link is listed among the day's files but cannot be opened. The walk throws although
         // a.log beside it holds a finding, so no partial report comes back.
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
    // The directory's path is known only once the tree exists, so it is filled in here. Each error
    // text must contain "{logs}", whose length is the 6: without it, find gives npos and replace
    // throws.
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
