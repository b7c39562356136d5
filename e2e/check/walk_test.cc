// End to end: the walk of a log tree and the per-day report, for both layouts,
// and what -v adds under each finding. The records the walk hands the writers
// are pinned in process, in check/walk_records_test.cc.

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <sstream>

#include "check/scan_pool.h"
#include "scan/literal_set.h"
#include "testing/failing_file.h"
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
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("linked.example.com"), "", {}, "",
       LinkedDay("logs/2099-01-01")},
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
  for (const CheckCase& c : cases) {
    ExpectCheck(c);
    ExpectCheckWithDetails(c);
  }
}

// A dated walk that finds files but no day directory read none of them: its
// nothing-found line is followed by a note on standard error.
TEST(Report, NotesALogDirectoryWithoutDays) {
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
         t.File("logs/agent.log", kQuietLine);
         t.File("elsewhere/2023-05-17/a.log", kSkewLine);
         t.Link("logs/2023-05-17", "../elsewhere/2023-05-17");
       },
       Located("{root}/logs") + NothingFound("{root}/logs"), "", {}, note("{root}/logs"),
       LinkedDay("{root}/logs/2023-05-17")},
      {"a name that would break the line is quoted", {"-t", "vm", "-l", "a\nb"},
       [](const LogTree& t) { t.File("a\nb/agent.log", kQuietLine); },
       Located(R"("a\nb")") + NothingFound(R"("a\nb")"), "", {}, note(R"("a\nb")")},
      // No note: nothing there at all, no regular file, or day directories (even empty ones).
      {"empty", kDated, [](const LogTree& t) { t.Dir("logs"); }, Located("logs") + NothingFound("logs")},
      {"only a FIFO", kDated, [](const LogTree& t) { t.Fifo("logs/pipe"); }, Located("logs") + NothingFound("logs")},
      {"an empty day beside a file", kDated,
       [](const LogTree& t) {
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

// A link to a directory where the days are is passed over, not read as a day:
// the walk says so as it passes it, or the run would read as "nothing found"
// there. Standard output stays as it was.
TEST(Report, NotesALinkWhereADayWouldBe) {
  const CheckCase cases[] = {
      {"each told in the walk's order, newest first, beside a day read", kDated,
       [](const LogTree& t) {
         t.File("elsewhere/a.log", kSkewLine);
         t.Link("logs/2023-05-19", "../elsewhere");
         t.Link("logs/2023-05-18", "../elsewhere");
         t.File("logs/2023-05-17/a.log", kLockLine);
       },
       Located("logs") + Heading("2023-05-17") + LockFinding(), "", {}, "",
       LinkedDay("logs/2023-05-19") + LinkedDay("logs/2023-05-18")},
      {"a name that would break the line is quoted", kDated,
       [](const LogTree& t) {
         t.Dir("elsewhere");
         t.Link("logs/2023-05-17\n  x", "../elsewhere");
       },
       Located("logs") + NothingFound("logs"), "", {}, "", LinkedDay("\"logs/2023-05-17\\n  x\"")},
      {"no note: a link to a file, a link to nowhere, a link to a directory inside a day", kDated,
       [](const LogTree& t) {
         t.File("elsewhere/a.log", kSkewLine);
         t.Link("logs/stray.log", "../elsewhere/a.log");
         t.Link("logs/2023-05-18", "nowhere");
         t.Link("logs/2023-05-17/sub", "../../elsewhere");
         t.File("logs/2023-05-17/a.log", kLockLine);
       },
       Located("logs") + Heading("2023-05-17") + LockFinding()},
      {"no note: the database layout reads no days", kDatabase,
       [](const LogTree& t) {
         t.File("elsewhere/a.log", kSkewLine);
         t.Link("db/2023-05-17", "../elsewhere");
         t.File("db/agent.log", kLockLine);
       },
       Located("db") + LockFinding()},
  };
  for (const CheckCase& c : cases) {
    ExpectCheck(c);
    ExpectCheckWithDetails(c);
  }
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
  for (const CheckCase& c : cases) {
    ExpectCheck(c);
    ExpectCheckWithDetails(c);
  }
}

// text with the local date and time that start a dated line taken off each.
std::string WithoutStamps(std::string text, int& stamps) {
  static const RE2 kStamp(R"((?m)^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  stamps = RE2::GlobalReplace(&text, kStamp, "");
  return text;
}

// A walk that goes on past what it could not read: out is the report of what
// it read, err the dated lines that told each failure as it happened.
struct GoesOnCase {
  std::string title;
  std::vector<std::string> args;
  std::function<void(const LogTree&)> build;
  std::string out, err;
  std::vector<std::string> env = {};
};

// Runs c with the qv at qv: its report, each failure said in its dated line
// after the log directory's, the same failures listed in the document in the
// words of those lines, and status 0.
void ExpectWalkGoesOn(const GoesOnCase& c, const std::string& qv = QvPath()) {
  SCOPED_TRACE(c.title);
  LogTree tree;
  RunOptions options;
  options.cwd = tree.root;
  options.env = c.env;
  auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {qv};
    argv.insert(argv.end(), args.begin(), args.end());
    // The tree again as it was: what vanished in one run is there for the next.
    std::filesystem::remove_all(tree.root);
    std::filesystem::create_directory(tree.root);
    c.build(tree);
    return RunCommand(argv, options);
  };
  RunResult r = run(c.args);
  int stamps = 0;
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(WithoutStamps(r.err, stamps), c.err);
  EXPECT_EQ(stamps, std::count(c.err.begin(), c.err.end(), '\n'));
  EXPECT_EQ(r.status, 0);
  // The document lists each failure, in the words of its line.
  std::vector<std::string> json_args = c.args;
  json_args.insert(json_args.begin(), "-json");
  RunResult json = run(json_args);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(WithoutStamps(json.err, stamps), c.err);
  Json doc = ExpectValidReport(json.out);
  if (!doc.is_null()) {
    EXPECT_EQ(CheckTextFromReport(doc, false), c.out);
    std::string listed;
    for (const Json& failure : doc.at("check").at("read_errors")) {
      listed += "read " + failure.at("path").get<std::string>() + ": " + failure.at("cause").get<std::string>() + "\n";
    }
    EXPECT_EQ(listed, c.err);
  }
  // On one pipe: the log directory, then each failure as the walk meets it, then the report.
  options.merge_stderr = true;
  RunResult merged = run(c.args);
  size_t located = c.out.find('\n') + 1;
  EXPECT_EQ(WithoutStamps(merged.out, stamps), c.out.substr(0, located) + c.err + c.out.substr(located));
}

// A file whose reading fails once it is open (a failing disk) keeps its
// findings so far and the walk goes on, as before; but the failure is said, as
// it happens, in the dated line of an open failure, and the status stays 0.
TEST(Report, AReadThatFailsIsSaidAndTheWalkGoesOn) {
  FailingFile failing(TimeoutLine("before.example.com"));
  if (!failing.Unavailable().empty()) GTEST_SKIP() << failing.Unavailable();
  const GoesOnCase cases[] = {
      {"dated layout: two failing files of a day among others", kDated,
       [&](const LogTree& t) {
         t.Link("logs/2023-05-17/a.log", failing.Path());
         t.File("logs/2023-05-17/b.log", kSkewLine);
         t.Link("logs/2023-05-17/c.log", failing.Path());
         t.File("logs/2023-05-16/a.log", kLockLine);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("before.example.com") + SkewFinding() +
           Heading("2023-05-16") + LockFinding(),
       "read logs/2023-05-17/a.log: input/output error\nread logs/2023-05-17/c.log: input/output error\n"},
      {"database layout", kDatabase, [&](const LogTree& t) { t.Link("db/agent.log", failing.Path()); },
       Located("db") + TimeoutFinding("before.example.com"), "read db/agent.log: input/output error\n"},
      {"nothing found before the failure", kDatabase,
       [&](const LogTree& t) { t.Link("db/agent.log", "/proc/self/mem"); }, Located("db") + NothingFound("db"),
       "read db/agent.log: input/output error\n"},
  };
  for (const GoesOnCase& c : cases) ExpectWalkGoesOn(c);
}

// A log rotated (renamed) or removed between the listing that named it and
// its open, a whole day by a retention job included, is gone, not broken: it
// is said like a failed read and the walk goes on, the newer days' findings
// kept. qv_vanish makes the entry vanish at the moment qv first looks at it.
TEST(Report, AnEntryThatVanishesUnderTheWalkIsSaidAndTheWalkGoesOn) {
  const auto dated = [](const LogTree& t) {
    t.File("logs/2023-05-18/a.log", TimeoutLine("newer.example.com"));
    t.File("logs/2023-05-17/a.log", kSkewLine);
    t.File("logs/2023-05-17/b.log", kLockLine);
    t.File("logs/2023-05-17/c.log", TimeoutLine("c.example.com"));
    t.File("logs/2023-05-16/a.log", kLockLine);
  };
  const std::string newer = Located("logs") + Heading("2023-05-18") + TimeoutFinding("newer.example.com");
  const std::string older = Heading("2023-05-16") + LockFinding();
  const std::string without_b = newer + Heading("2023-05-17") + SkewFinding() + TimeoutFinding("c.example.com") + older;
  const auto database = [](const LogTree& t) { t.File("db/agent.log", kLockLine); };
  std::vector<GoesOnCase> cases;
  // rotate, QV_VANISH_OPENS=1000: renamed away at every open qv tries, back at
  // every look between them, so never opened: bounded, and gone, not broken.
  for (const char* by : {"remove", "rename", "rotate"}) {
    const std::string how = std::string(" (") + by + ")";
    const std::vector<std::string> env = {std::string("QV_VANISH_BY=") + by, "QV_VANISH_OPENS=1000"};
    auto named = [&](const char* name) {
      std::vector<std::string> with = env;
      with.push_back(std::string("QV_VANISH=") + name);
      return with;
    };
    cases.push_back({"dated layout: a file of a day" + how, kDated, dated, without_b,
                     "read logs/2023-05-17/b.log: vanished during the walk\n", named("b.log")});
    cases.push_back({"dated layout: a whole day" + how, kDated, dated, newer + older,
                     "read logs/2023-05-17: vanished during the walk\n", named("2023-05-17")});
    cases.push_back({"database layout: agent.log" + how, kDatabase, database, Located("db") + NothingFound("db"),
                     "read db/agent.log: vanished during the walk\n", named("agent.log")});
  }
  // A day is what its listing said, a directory: in its place now, a file or a
  // link is no day, as a listing then would not have had one.
  for (const auto& [by, what] : {std::pair{"file", "a file"}, std::pair{"dangle", "a link to nowhere"}}) {
    cases.push_back({std::string("dated layout: a day swapped for ") + what, kDated, dated, newer + older,
                     "read logs/2023-05-17: vanished during the walk\n",
                     {"QV_VANISH=2023-05-17", std::string("QV_VANISH_BY=") + by}});
  }
  // The seam itself: nothing named, nothing gone.
  cases.push_back({"nothing vanishes", kDated, dated,
                   newer + Heading("2023-05-17") + SkewFinding() + LockFinding() + TimeoutFinding("c.example.com") + older,
                   ""});
  for (const GoesOnCase& c : cases) ExpectWalkGoesOn(c, QV_VANISH_BINARY);
}

// A log rotated by renames (f.log to f.log.1 and back) is missing for a
// moment: an open that misses it, where a look just after finds it back, is
// tried again and the file read whole, findings and status as if nothing had
// moved. qv_vanish renames the entry away for its first two opens and back
// right after each, so that the look between them finds it.
TEST(Report, ALogRenamedAwayAndBackIsReadWhole) {
  const auto dated = [](const LogTree& t) {
    t.File("logs/2023-05-18/a.log", TimeoutLine("newer.example.com"));
    t.File("logs/2023-05-17/a.log", kSkewLine);
    t.File("logs/2023-05-17/b.log", TimeoutLine("b.example.com"));
    t.File("logs/2023-05-16/a.log", kLockLine);
  };
  const std::string whole = Located("logs") + Heading("2023-05-18") + TimeoutFinding("newer.example.com") +
                            Heading("2023-05-17") + SkewFinding() + TimeoutFinding("b.example.com") +
                            Heading("2023-05-16") + LockFinding();
  const std::vector<std::string> rotate = {"QV_VANISH_BY=rotate", "QV_VANISH_OPENS=2"};
  auto named = [&](const char* name) {
    std::vector<std::string> env = rotate;
    env.push_back(std::string("QV_VANISH=") + name);
    return env;
  };
  const GoesOnCase cases[] = {
      {"a file of a day", kDated, dated, whole, "", named("b.log")},
      {"a whole day", kDated, dated, whole, "", named("2023-05-17")},
      {"database layout: agent.log", kDatabase, [](const LogTree& t) { t.File("db/agent.log", kLockLine); },
       Located("db") + LockFinding(), "", named("agent.log")},
  };
  for (const GoesOnCase& c : cases) ExpectWalkGoesOn(c, QV_VANISH_BINARY);
}

// A file the listing named that is a link to nowhere by its open is what the
// listing would have shown a moment later, a link to nowhere: the run ends.
TEST(Report, AFileSwappedForALinkToNowhereEndsTheRun) {
  LogTree tree;
  tree.File("logs/2023-05-18/a.log", TimeoutLine("newer.example.com"));
  tree.File("logs/2023-05-17/b.log", kLockLine);
  RunOptions options;
  options.cwd = tree.root;
  options.env = {"QV_VANISH=b.log", "QV_VANISH_BY=dangle"};
  RunResult r = RunCommand({QV_VANISH_BINARY, "-t", "vm", "-l", "logs"}, options);
  int stamps = 0;
  EXPECT_EQ(r.out, Located("logs"));
  EXPECT_EQ(WithoutStamps(r.err, stamps), "open logs/2023-05-17/b.log: no such file or directory\n");
  EXPECT_EQ(stamps, 1);
  EXPECT_EQ(r.status, 1);
}

// Whether every line of told (stamps taken off) says a file of day vanished;
// adds their number to vanished.
bool OnlyVanished(const std::string& told, const std::string& day, int& vanished) {
  std::istringstream lines(told);
  for (std::string line; std::getline(lines, line); ++vanished) {
    if (!line.starts_with("read " + day + "/") || !line.ends_with(": vanished during the walk")) return false;
  }
  return true;
}

// A day of logs rotated by renames, each f.log to f.log.1 and back, over and
// over, while qv walks it again and again, as on a busy host: no run may end
// or lose a finding of a file that stayed put; an entry the listing named and
// that is gone by its open may only be said vanished. The renamer is a child
// of this test, killed and reaped however the test ends, and with it if it dies.
TEST(Report, ADayRotatingUnderTheWalkNeverEndsTheRun) {
  constexpr int kFiles = 3000;
  constexpr int kRuns = 400;
  LogTree tree;
  tree.File("logs/2023-05-18/a.log", TimeoutLine("newest.example.com"));
  tree.File("logs/2023-05-17/a.log", kSkewLine);
  std::vector<std::string> paths;  // a file's, then the one it is renamed to, file after file
  for (int k = 0; k < kFiles; ++k) {
    const std::string name = "logs/2023-05-18/f" + std::to_string(k) + ".log";
    tree.File(name, kQuietLine);
    paths.push_back(tree.root + "/" + name);
    paths.push_back(paths.back() + ".1");
  }
  const pid_t test = getpid();
  Child renamer;
  renamer.pid = fork();
  ASSERT_GE(renamer.pid, 0);
  if (renamer.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != test) _exit(1);
    for (;;) {
      for (size_t k = 0; k < paths.size(); k += 2) {
        rename(paths[k].c_str(), paths[k + 1].c_str());
        rename(paths[k + 1].c_str(), paths[k].c_str());
      }
    }
  }
  RunOptions options;
  options.cwd = tree.root;
  options.timeout_seconds = 20;
  const std::string want = Located("logs") + Heading("2023-05-18") + TimeoutFinding("newest.example.com") +
                           Heading("2023-05-17") + SkewFinding();
  int failed = 0;
  int vanished = 0;
  std::string first_failure;
  for (int run = 0; run < kRuns; ++run) {
    RunResult r = RunQv(kDated, options);
    int stamps = 0;
    std::string told = WithoutStamps(r.err, stamps);
    if (r.status == 0 && r.out == want && OnlyVanished(told, "logs/2023-05-18", vanished)) continue;
    if (failed++ == 0) first_failure = "status " + std::to_string(r.status) + "\n" + r.out + r.err;
  }
  EXPECT_EQ(failed, 0) << "of " << kRuns << " runs; the first:\n" << first_failure;
  // The renames did reach the walks: a file listed under its other name is gone by its open.
  EXPECT_GT(vanished, 0);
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
  const std::string crossing = std::string(scan::kChunkSize - before_boundary * kQuietLine.size() + 10, 'x') +
                               TimeoutLine("crossing.example.com");
  const std::string x70k(70000, 'x');
  const CheckCase cases[] = {
      {"counts over several files and days; first positions in the first file holding each problem", verbose,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", kQuietLine + kQuietLine + TimeoutLine("a1.example.com") + kQuietLine +
                                             TimeoutLine("a2.example.com"));
         t.File("logs/2023-05-17/b.log", kSkewLine + TimeoutLine("b.example.com") + kSkewLine);
         t.File("logs/2023-05-17/c.log", kQuietLine + kQuietLine + kQuietLine + TimeoutLine("c.example.com"));
         t.File("logs/2023-05-17/d.log", kQuietLine);
         t.File("logs/2023-05-16/a.log", kQuietLine + kLockLine);
         t.File("logs/2023-05-16/x.log", kSkewLine);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("a1.example.com") +
           "  4 lines in 3 files; first at 2023-05-17/a.log:3; 4 addresses: https://a1.example.com, "
           "https://a2.example.com, https://b.example.com, https://c.example.com\n" +
           SkewFinding() +
           "  2 lines in 1 file; first at 2023-05-17/b.log:1\n" + Heading("2023-05-16") + LockFinding() +
           "  1 line in 1 file; first at 2023-05-16/a.log:2\n" + SkewFinding() +
           "  1 line in 1 file; first at 2023-05-16/x.log:1\n"},
      {"database layout: the path is agent.log", {"-v", "-t", "db", "-l", "db"},
       [](const LogTree& t) {
         t.File("db/agent.log", Repeat(kQuietLine, 40) + kLockLine + TimeoutLine("depot.example.com") + kLockLine);
       },
       Located("db") + TimeoutFinding("depot.example.com") +
           "  1 line in 1 file; first at agent.log:42; 1 address: https://depot.example.com\n" +
           LockFinding() + "  2 lines in 1 file; first at agent.log:41\n"},
      {"first seen past a chunk boundary, on a line that began before it, and chunks later", verbose,
       [&](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", Repeat(kQuietLine, before_boundary) + crossing +
                                             Repeat(kQuietLine, 3000) + kSkewLine);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("crossing.example.com") + "  1 line in 1 file; first at 2023-05-17/a.log:" +
           std::to_string(before_boundary + 1) + "; 1 address: https://crossing.example.com\n" + SkewFinding() +
           "  1 line in 1 file; first at 2023-05-17/a.log:" + std::to_string(before_boundary + 3002) + "\n"},
      {"first seen in a line over 64 KiB, and after one", verbose,
       [&](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", kQuietLine + "Post \"https://long.example.com/api\": " + x70k +
                                             " i/o timeout\n" + x70k + "\n" + kSkewLine + "no line feed at the end " +
                                             kSkewLine.substr(0, kSkewLine.size() - 1));
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("long.example.com") +
           "  1 line in 1 file; first at 2023-05-17/a.log:2; 1 address: https://long.example.com\n" + SkewFinding() +
           "  2 lines in 1 file; first at 2023-05-17/a.log:4\n"},
      {"a name that would break the line is quoted", verbose,
       [](const LogTree& t) { t.File("logs/2023-05-17/a\n  b.log", kQuietLine + kSkewLine); },
       Located("logs") + Heading("2023-05-17") + SkewFinding() +
           "  1 line in 1 file; first at \"2023-05-17/a\\n  b.log\":2\n"},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

// Under -v a network problem lists every distinct address its lines named
// that day, so two endpoints failing alike do not read as one.
TEST(Report, VerboseListsEveryAddressOfANetworkProblem) {
  const std::vector<std::string> verbose = {"-v", "-t", "vm", "-l", "logs"};
  const std::string no_address = "2023-05-17 02:00:15.004 [WARN] [api] dial tcp 203.0.113.9:443: i/o timeout\n";
  std::string many_lines, many_listed;
  for (int k = 1; k <= 40; ++k) {
    std::string host = std::to_string(k);
    host.insert(0, 1, 'h');
    host += ".example.com";
    many_lines += TimeoutLine(host);
    if (k > 32) continue;
    if (k > 1) many_listed += ", ";
    many_listed += "https://" + host;
  }
  const CheckCase cases[] = {
      {"in order of first appearance over the day's files, each once; each day its own", verbose,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", TimeoutLine("depot.example.com") + kQuietLine +
                                             TimeoutLine("vlt.example.com") + TimeoutLine("depot.example.com"));
         t.File("logs/2023-05-17/b.log", TimeoutLine("mqtt.example.com") + TimeoutLine("vlt.example.com"));
         t.File("logs/2023-05-16/a.log", TimeoutLine("vlt.example.com") + TimeoutLine("vlt.example.com"));
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("depot.example.com") +
           "  5 lines in 2 files; first at 2023-05-17/a.log:1; 3 addresses: https://depot.example.com, "
           "https://vlt.example.com, https://mqtt.example.com\n" +
           Heading("2023-05-16") + TimeoutFinding("vlt.example.com") +
           "  2 lines in 1 file; first at 2023-05-16/a.log:1; 1 address: https://vlt.example.com\n"},
      {"a line naming no address adds none; the finding still quotes its first line", verbose,
       [&](const LogTree& t) { t.File("logs/2023-05-17/a.log", no_address + TimeoutLine("vlt.example.com")); },
       Located("logs") + Heading("2023-05-17") + TimeoutFindingAt("") +
           "  2 lines in 1 file; first at 2023-05-17/a.log:1; 1 address: https://vlt.example.com\n"},
      {"no line names one: nothing listed", verbose,
       [&](const LogTree& t) { t.File("logs/2023-05-17/a.log", no_address + no_address); },
       Located("logs") + Heading("2023-05-17") + TimeoutFindingAt("") +
           "  2 lines in 1 file; first at 2023-05-17/a.log:1\n"},
      {"an address that would break the line is quoted, in its finding as in its detail line", verbose,
       [](const LogTree& t) { t.File("logs/2023-05-17/a.log", TimeoutLine("a\rb.example.com")); },
       Located("logs") + Heading("2023-05-17") + TimeoutFindingAt(R"("https://a\rb.example.com")") +
           "  1 line in 1 file; first at 2023-05-17/a.log:1; 1 address: \"https://a\\rb.example.com\"\n"},
      {"under -json each endpoint the day's lines named, once, in order over the files", verbose,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log",
                TimeoutLine("Depot.example.com") +
                    "2023-05-17 02:00:16.100 [WARN] [api] read tcp 10.0.0.2:50123->[2001:db8::9]:8883: i/o timeout\n");
         t.File("logs/2023-05-17/b.log",
                "2023-05-17 02:00:17.000 [WARN] [api] lookup mqtt.example.com on 127.0.0.53:53: i/o timeout\n" +
                    TimeoutLine("depot.example.com"));
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("Depot.example.com") +
           "  4 lines in 2 files; first at 2023-05-17/a.log:1; 2 addresses: https://Depot.example.com, "
           "https://depot.example.com\n",
       "", {}, "", "",
       {{"/check/days/0/findings/0/endpoints",
         R"([{"host":"depot.example.com","port":443},{"host":"203.0.113.9","port":443},)"
         R"({"host":"2001:db8::9","port":8883},)"
         R"({"host":"mqtt.example.com","port":null,"resolver":"127.0.0.53:53"}])"},
        {"/check/days/0/findings/0/more_endpoints", "(none)"}}},
      {"bounded: the first 32, and a word that there were more", verbose,
       [&](const LogTree& t) { t.File("logs/2023-05-17/a.log", many_lines); },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("h1.example.com") +
           "  40 lines in 1 file; first at 2023-05-17/a.log:1; more than 32 addresses, the first 32: " + many_listed +
           "\n",
       "", {}, "", "", {{"/check/days/0/findings/0/more_endpoints", "true"}}},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

// A walk's files are scanned side by side where more than one processor may
// run qv, small ones in batches and the next days beside the last. Whatever
// finishes first, the report must be the one a walk of one file after the
// other makes: the first file holding a problem names it, failures are told
// in the order of the files, and a fatal open comes after everything before it. The same run pinned to one processor is that walk.
TEST(Report, FilesScannedSideBySideReportAsOneAfterTheOther) {
  if (check::HelperThreads() == 0) GTEST_SKIP() << "qv may run on one processor only here";
  FailingFile failing(Repeat(kQuietLine, 100) + TimeoutLine("failing.example.com"));
  // Large enough to go to a helper; the problem at the end of one file and at
  // the start of the next, so that the later file finds its problem first.
  const std::string padding = Repeat(kQuietLine, check::kHandOverSize / kQuietLine.size() + 1);
  auto late = [&](const std::string& host) { return padding + TimeoutLine(host) + kSkewLine; };
  auto early = [&](const std::string& host) { return TimeoutLine(host) + kLockLine + padding + kSkewLine; };
  const struct {
    std::string title;
    std::function<void(const LogTree&)> build;
  } cases[] = {
      {"days of large and small files",
       [&](const LogTree& t) {
         for (const char* day : {"2023-05-15", "2023-05-16", "2023-05-17"}) {
           const std::string dir = std::string("logs/") + day + "/";
           t.File(dir + "a.log", late(std::string("a.") + day + ".example.com"));
           t.File(dir + "b.log", early(std::string("b.") + day + ".example.com"));
           t.File(dir + "c.log", kQuietLine);
           t.File(dir + "d.log", early(std::string("d.") + day + ".example.com"));
           t.File(dir + "e.log", late(std::string("e.") + day + ".example.com"));
         }
       }},
      {"a fatal open behind files still being scanned",
       [&](const LogTree& t) {
         t.File("logs/2023-05-18/a.log", late("newer.example.com"));
         t.File("logs/2023-05-17/a.log", late("a.example.com"));
         t.File("logs/2023-05-17/b.log", early("b.example.com"));
         t.Link("logs/2023-05-17/c.log", "gone.log");
       }},
      {"reads that fail in large files among others",
       [&](const LogTree& t) {
         if (!failing.Unavailable().empty()) return;
         t.File("logs/2023-05-17/a.log", late("a.example.com"));
         t.Link("logs/2023-05-17/b.log", failing.Path());
         t.File("logs/2023-05-17/c.log", early("c.example.com"));
         t.Link("logs/2023-05-17/d.log", failing.Path());
         t.File("logs/2023-05-17/e.log", kQuietLine);
       }},
  };
  // Many small files over many days: they go to the helpers in batches, and
  // the next days are read while the last one's results still come in.
  auto small = [&](int day, int file) {
    switch ((day * 7 + file) % 6) {
      case 0: return TimeoutLine(std::string("h").append(std::to_string(day)).append("-").append(std::to_string(file)).append(".example.com"));
      case 1: return kSkewLine;
      case 2: return kQuietLine + kLockLine;
      default: return kQuietLine;
    }
  };
  auto small_days = [&](const LogTree& t, int days, int files) {
    for (int day = 0; day < days; ++day) {
      const std::string dir = std::string("logs/2023-04-").append(std::to_string(10 + day)).append("/job-");
      for (int file = 0; file < files; ++file) t.File(dir + std::to_string(100 + file) + ".log", small(day, file));
    }
  };
  const struct {
    std::string title;
    std::function<void(const LogTree&)> build;
  } more[] = {
      {"days of many small files", [&](const LogTree& t) { small_days(t, 12, 90); }},
      {"a fatal open behind small files of newer days still being scanned",
       [&](const LogTree& t) {
         small_days(t, 5, 120);
         t.Link("logs/2023-04-10/job-150a.log", "gone.log");
       }},
      {"reads that fail among small files of several days",
       [&](const LogTree& t) {
         if (!failing.Unavailable().empty()) return;
         small_days(t, 4, 70);
         for (const char* name : {"logs/2023-04-13/job-105.log", "logs/2023-04-13/job-160.log", "logs/2023-04-11/job-100.log"}) {
           std::filesystem::remove(t.Path(name));
           t.Link(name, failing.Path());
         }
       }},
  };
  std::vector<std::pair<std::string, std::function<void(const LogTree&)>>> all;
  for (const auto& c : cases) all.emplace_back(c.title, c.build);
  for (const auto& c : more) all.emplace_back(c.title, c.build);
  for (const auto& [title, build] : all) {
    SCOPED_TRACE(title);
    LogTree tree;
    build(tree);
    for (const std::vector<std::string>& flags : std::vector<std::vector<std::string>>{{}, {"-v"}, {"-json"}}) {
      std::vector<std::string> argv = {QvPath()};
      argv.insert(argv.end(), flags.begin(), flags.end());
      argv.insert(argv.end(), kDated.begin(), kDated.end());
      RunOptions options;
      options.cwd = tree.root;
      RunResult side_by_side = RunCommand(argv, options);
      options.prefix = {"taskset", "-c", "0"};
      RunResult one_after_another = RunCommand(argv, options);
      int stamps = 0;
      EXPECT_EQ(side_by_side.out, one_after_another.out) << (flags.empty() ? "" : flags[0]);
      EXPECT_EQ(WithoutStamps(side_by_side.err, stamps), WithoutStamps(one_after_another.err, stamps));
      EXPECT_EQ(side_by_side.status, one_after_another.status);
    }
  }
}

}  // namespace
}  // namespace qv::testing
