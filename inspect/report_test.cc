// End to end: the walk of a log tree and the per-day report, for both layouts,
// and what -v adds under each finding.

#include <gtest/gtest.h>

#include "scan/literal_set.h"
#include "testing/log_tree.h"

namespace qv::testing {
namespace {

// The -t value picks the layout: vm is read as day directories, db as the one file agent.log. The
// -l paths are relative and come back in reports and error lines as given, so the cases build
// their trees under logs/ or db/.
const std::vector<std::string> kDated = {"-t", "vm", "-l", "logs"};
const std::vector<std::string> kDatabase = {"-t", "db", "-l", "db"};

// A minimal dated tree for cases that differ in their arguments only. It pairs with kOneDayReport
// when -l is logs; with another -l the Located part of the expected text must change too.
void OneDayWithTimeout(const LogTree& t) { t.File("logs/2023-05-17/a.log", TimeoutLine("vlt.example.com")); }
const std::string kOneDayReport =
    Located("logs") + Heading("2023-05-17") + TimeoutFinding("vlt.example.com");

// Files the walk must not read hold a problem line in these cases, so reading one by mistake would
// show up as an extra finding.
TEST(Report, PrintsEachProblemOncePerDayNewestDayFirst) {
  const CheckCase cases[] = {
      {"days in descending byte order, no date parsing; quiet days and top-level files left out",
       kDated,
       [](const LogTree& t) {
         // Names are compared as bytes and walked from the highest down. The first byte of 日志 is
         // above any digit, so it leads; 2023-5-9 beats 2023-05-17 because '5' is above '0' at the
         // sixth character, although as a date it is the older one.
         t.File("logs/2023-05-16/a.log", TimeoutLine("d16.example.com"));
         t.File("logs/2023-05-17/a.log", TimeoutLine("d17.example.com"));
         t.File("logs/2023-5-9/a.log", kSkewLine);
         t.File("logs/日志/a.log", kSkewLine);
         t.File("logs/2023-05-15/a.log", kQuietLine);
         // A regular file beside the days is never scanned, so its lock problem must be missing
         // from the report.
         t.File("logs/stray.log", kLockLine);
       },
       Located("logs") + Heading("日志") + SkewFinding() + Heading("2023-5-9") + SkewFinding() +
           Heading("2023-05-17") + TimeoutFinding("d17.example.com") + Heading("2023-05-16") +
           TimeoutFinding("d16.example.com")},
      {"files of a day in ascending byte order; the first file's first line is printed once",
       kDated,
       [](const LogTree& t) {
         // Upper case sorts before lower case, so the visiting order is Z.log, a.log, b.log,
         // whatever order the files are created in.
         t.File("logs/2023-05-17/a.log", TimeoutLine("a.example.com"));
         // Two matching lines in one file make one finding, whose content is the first of them: z1
         // is printed, and z2, a and b are not.
         t.File("logs/2023-05-17/Z.log", kQuietLine + TimeoutLine("z1.example.com") + TimeoutLine("z2.example.com"));
         // Repeats are dropped per problem and not per file: the timeout here is already known
         // from Z.log, but the skew is new to the day and keeps b.log in the report.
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
         // A quiet file, an empty file and an empty day each leave the day without findings, so no
         // heading may appear. The only timeout lies outside any day.
         t.File("logs/2023-05-17/a.log", kQuietLine);
         t.File("logs/2023-05-17/empty.log", "");
         t.Dir("logs/2023-05-18");
         t.File("logs/stray.log", TimeoutLine("x.example.com"));
       },
       Located("logs") + NothingFound("logs")},
      {"a link to a file is scanned; a link to a directory is no day; sub-directories yield nothing",
       kDated,
       [](const LogTree& t) {
         // The targets lie outside logs, so what they hold can reach the report only through the
         // links.
         t.File("outside/real.log", TimeoutLine("linked.example.com"));
         t.File("outside-day/a.log", kSkewLine);
         // The listing gives the link's own type, DT_LNK, so this is passed over as a day. Were it
         // followed, a 2099-01-01 heading with a skew finding would come first.
         t.Link("logs/2099-01-01", "../outside-day");
         t.File("logs/2023-05-17/a.log", kQuietLine);
         t.Link("logs/2023-05-17/b.log", "../../outside/real.log");
         // Inside a day every entry goes to grepFile, this link and the sub-directory d included.
         // Neither is a regular file once opened, so neither may add a finding or end the run.
         t.Link("logs/2023-05-17/c", "../../outside-day");
         t.File("logs/2023-05-17/d/nested.log", kLockLine);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("linked.example.com")},
      {"unknown source type reads days", {"-t", "xyz", "-l", "logs"}, OneDayWithTimeout, kOneDayReport},
      {"file source type with -l reads days", {"-t", "file", "-l", "logs"}, OneDayWithTimeout,
       kOneDayReport},
      {"log directory through a link", kDated,
       [](const LogTree& t) {
         // Only entries below the log directory are judged by their own type; opendir follows a
         // link given as -l itself. The report still names logs, not real.
         t.File("real/2023-05-17/a.log", TimeoutLine("vlt.example.com"));
         t.Link("logs", "real");
       },
       kOneDayReport},
      {"absolute log directory", {"-t", "vm", "-l", "{root}/logs"}, OneDayWithTimeout,
       Located("{root}/logs") + Heading("2023-05-17") + TimeoutFinding("vlt.example.com")},
      {"database layout: agent.log only, no heading", kDatabase,
       [](const LogTree& t) {
         // The lock line comes first in the file, yet the timeout is printed first, as findings
         // follow the catalogue and not the line order. The second lock line adds no second
         // finding.
         t.File("db/agent.log", kQuietLine + kLockLine + TimeoutLine("depot.example.com") + kLockLine);
         t.File("db/2023-05-17/a.log", kSkewLine);
         t.File("db/other.log", kSkewLine);
       },
       Located("db") + TimeoutFinding("depot.example.com") + LockFinding()},
      {"database layout without problems", kDatabase,
       [](const LogTree& t) { t.File("db/agent.log", kQuietLine); }, Located("db") + NothingFound("db")},
  };
  for (const CheckCase& c : cases) {
    ExpectCheck(c);
    ExpectCheckWithDetails(c);
  }
}

// A dated walk that finds files but no day directory read none of them: its
// nothing-found line is followed by a note on standard error.
TEST(Report, NotesALogDirectoryWithoutDays) {
  // dir goes in exactly as it must be printed, so a case whose name needs quoting passes the
  // quoted and escaped form.
  const auto note = [](const std::string& dir) {
    return "qv: " + dir + " holds no day directories: is it one day's directory, or a database layout (-t db)?\n";
  };
  const CheckCase cases[] = {
      {"-l at one day's directory", {"-t", "vm", "-l", "logs/2023-05-17"}, OneDayWithTimeout,
       Located("logs/2023-05-17") + NothingFound("logs/2023-05-17"), "", {}, note("logs/2023-05-17")},
      {"a database layout read as dated", kDated,
       [](const LogTree& t) { t.File("logs/agent.log", kLockLine); }, Located("logs") + NothingFound("logs"), "",
       {}, note("logs")},
      {"a link to a directory is no day", {"-t", "file", "-l", "{root}/logs"},
       [](const LogTree& t) {
         // The listing holds a regular file and a link but no entry that is itself a directory,
         // which is what brings the note, even though the link leads to a real day.
         t.File("logs/agent.log", kQuietLine);
         t.File("elsewhere/2023-05-17/a.log", kSkewLine);
         t.Link("logs/2023-05-17", "../elsewhere/2023-05-17");
       },
       Located("{root}/logs") + NothingFound("{root}/logs"), "", {}, note("{root}/logs")},
      {"a name that would break the line is quoted", {"-t", "vm", "-l", "a\nb"},
       [](const LogTree& t) { t.File("a\nb/agent.log", kQuietLine); }, Located("a\nb") + NothingFound("a\nb"), "",
       {}, note("\"a\\nb\"")},
      // No note: nothing there at all, no regular file, or day directories (even empty ones).
      {"empty", kDated, [](const LogTree& t) { t.Dir("logs"); }, Located("logs") + NothingFound("logs")},
      {"only a FIFO", kDated, [](const LogTree& t) { t.Fifo("logs/pipe"); }, Located("logs") + NothingFound("logs")},
      {"an empty day beside a file", kDated,
       [](const LogTree& t) {
         // One directory is enough to hold back the note, even if it is empty; the lock line
         // beside it still goes unread.
         t.File("logs/agent.log", kLockLine);
         t.Dir("logs/2023-05-17");
       },
       Located("logs") + NothingFound("logs")},
      {"the database layout", kDatabase, [](const LogTree& t) { t.File("db/agent.log", kQuietLine); },
       Located("db") + NothingFound("db")},
  };
  for (const CheckCase& c : cases) {
    ExpectCheck(c);
    ExpectCheckWithDetails(c);
  }
}

// WalkLogs throws before it can return a report, so findings already gathered are lost with it and
// only the Located line comes before the error.
TEST(Report, FatalErrorPrintsOnlyItsLine) {
  const CheckCase cases[] = {
      {"link to nowhere in a day, after findings", kDated,
       [](const LogTree& t) {
         // The newer day is walked first and a.log comes before b.log, so two findings exist by
         // the time the link fails to open. Neither may be printed.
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
  for (const CheckCase& c : cases) {
    ExpectCheck(c);
    ExpectCheckWithDetails(c);
  }
}

// n copies of line.
std::string Repeat(const std::string& line, size_t n) {
  std::string text;
  for (size_t k = 0; k < n; ++k) text += line;
  return text;
}

TEST(Report, VerboseTalliesEachProblemPerDay) {
  const std::vector<std::string> verbose = {"-v", "-t", "vm", "-l", "logs"};
  // Whole lines up to just before the first chunk ends, then a line that crosses into the second.
  const size_t before_boundary = scan::kChunkSize / kQuietLine.size();
  // The x's fill what is left of the first chunk and run 10 bytes over. With 30 bytes left, 40 are
  // written: the line starts in the first chunk, while the timeout text lies wholly in the second.
  const std::string crossing = std::string(scan::kChunkSize - before_boundary * kQuietLine.size() + 10, 'x') +
                               TimeoutLine("crossing.example.com");
  // Longer than the 65536 bytes of a line that are kept as content.
  const std::string x70k(70000, 'x');
  const CheckCase cases[] = {
      {"counts over several files and days; first positions in the first file holding each problem", verbose,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", kQuietLine + kQuietLine + TimeoutLine("a1.example.com") + kQuietLine +
                                             TimeoutLine("a2.example.com"));
         t.File("logs/2023-05-17/b.log", kSkewLine + TimeoutLine("b.example.com") + kSkewLine);
         t.File("logs/2023-05-17/c.log", kQuietLine + kQuietLine + kQuietLine + TimeoutLine("c.example.com"));
         t.File("logs/2023-05-17/d.log", kQuietLine);
         // Tallies start afresh with each day: the skew in x.log counts as 1 line here and leaves
         // the other day's 2 unchanged.
         t.File("logs/2023-05-16/a.log", kQuietLine + kLockLine);
         t.File("logs/2023-05-16/x.log", kSkewLine);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("a1.example.com") +
           "  4 lines in 3 files; first at 2023-05-17/a.log:3\n" + SkewFinding() +
           "  2 lines in 1 file; first at 2023-05-17/b.log:1\n" + Heading("2023-05-16") + LockFinding() +
           "  1 line in 1 file; first at 2023-05-16/a.log:2\n" + SkewFinding() +
           "  1 line in 1 file; first at 2023-05-16/x.log:1\n"},
      {"database layout: the path is agent.log", {"-v", "-t", "db", "-l", "db"},
       [](const LogTree& t) {
         t.File("db/agent.log", Repeat(kQuietLine, 40) + kLockLine + TimeoutLine("depot.example.com") + kLockLine);
       },
       Located("db") + TimeoutFinding("depot.example.com") + "  1 line in 1 file; first at agent.log:42\n" +
           LockFinding() + "  2 lines in 1 file; first at agent.log:41\n"},
      {"first seen past a chunk boundary, on a line that began before it, and chunks later", verbose,
       [&](const LogTree& t) {
         // The crossing line is number before_boundary + 1; 3000 quiet lines follow, which puts
         // the skew on before_boundary + 3002.
         t.File("logs/2023-05-17/a.log", Repeat(kQuietLine, before_boundary) + crossing +
                                             Repeat(kQuietLine, 3000) + kSkewLine);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("crossing.example.com") + "  1 line in 1 file; first at 2023-05-17/a.log:" +
           std::to_string(before_boundary + 1) + "\n" + SkewFinding() +
           "  1 line in 1 file; first at 2023-05-17/a.log:" + std::to_string(before_boundary + 3002) + "\n"},
      {"first seen in a line over 64 KiB, and after one", verbose,
       [&](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", kQuietLine + "Post \"https://long.example.com/api\": " + x70k +
                                             " i/o timeout\n" + x70k + "\n" + kSkewLine + "no line feed at the end " +
                                             kSkewLine.substr(0, kSkewLine.size() - 1));
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("long.example.com") +
           "  1 line in 1 file; first at 2023-05-17/a.log:2\n" + SkewFinding() +
           "  2 lines in 1 file; first at 2023-05-17/a.log:4\n"},
      {"a name that would break the line is quoted", verbose,
       [](const LogTree& t) { t.File("logs/2023-05-17/a\n  b.log", kQuietLine + kSkewLine); },
       Located("logs") + Heading("2023-05-17") + SkewFinding() +
           "  1 line in 1 file; first at \"2023-05-17/a\\n  b.log\":2\n"},
  };
  // The cases pass -v themselves and spell out each tally line in full.
  for (const CheckCase& c : cases) ExpectCheck(c);
}

}  // namespace
}  // namespace qv::testing
