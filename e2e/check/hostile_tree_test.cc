// End to end: log trees a broken disk, a runaway client or a hostile user could
// leave behind. qv must report them exactly, in bounded memory, and never hang.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "testing/log_tree.h"
#include "testing/path_kinds.h"
#include "testing/socket_file.h"

namespace qv::testing {
namespace {

using namespace std::string_literals;

// The directory is relative, so a run needs the tree's root as its working directory. That also
// keeps the temporary root out of the expected text: errors name "logs/...", whatever the tree is
// called.
const std::vector<std::string> kDated = {"-t", "vm", "-l", "logs"};
// The database layout: the cases below put one file, agent.log, straight into the directory, with
// no day directories between.
const std::vector<std::string> kDatabase = {"-t", "db", "-l", "db"};
const std::string kNotFound = "Cannot find agent installation path\n";

// The scan reads in fixed chunks whatever the line length; the sanitizers'
// shadow memory and quarantine raise the floor, but not to a 100 MiB line.
#if defined(__SANITIZE_ADDRESS__)
#define QV_HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer by macro, Clang through __has_feature. The call needs its own nested
// #if, because a preprocessor without __has_feature could not parse it in the condition that tests
// for its existence.
#define QV_HOSTILE_ASAN 1
#endif
#endif
#ifdef QV_HOSTILE_ASAN
// AddressSanitizer's shadow, redzones and quarantine on top of qv's own: still
// below the 100 MiB line, which a scan that kept the line whole would exceed.
constexpr long kPeakLimitKib = 96 * 1024;
#else
// In KiB, the unit GNU time prints for %M. The limit is 32,768, while the huge line alone is
// 102,400, so a scan holding even a third of that line would exceed it.
constexpr long kPeakLimitKib = 32 * 1024;
#endif
// 104,857,600 bytes. The shift is done in off_t, the type of the file offsets it is added to.
constexpr off_t kHugeLine = off_t{100} << 20;

// Both cases put the finding at the far end of the huge line, so a scan that gave up on long lines
// would miss it just as surely as one that kept the line would break the memory limit.
TEST(HostileTree, LineOf100MiBIsScannedInBoundedMemory) {
  const struct {
    const char* name;
    std::string head;  // the huge line's first bytes; NUL bytes follow up to kHugeLine
    // Where the huge line ends depends on this text: a leading line feed ends it at exactly
    // kHugeLine bytes, otherwise it runs on to the first line feed in the tail.
    std::string tail;  // from kHugeLine on
    std::string out;
  } cases[] = {
      {"a problem on the line after it", "2023-05-17 02:00:00.000 [DEBUG] [dump] ",
       std::string("\n").append(TimeoutLine("after.example.com")), TimeoutFinding("after.example.com")},
      {"a problem at its end: the address comes from its first 64 KiB",
       "2023-05-17 02:00:00.000 [WARN] [api] Post \"https://long.example.com/api/v1/jobs\": body ",
       " dial tcp 203.0.113.9:443: i/o timeout\n" + kSkewLine,
       TimeoutFinding("long.example.com") + SkewFinding()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogTree tree;
    // The size is the offset of the tail plus its length, so the tail ends with the file. The gap
    // after the head is a hole that reads as NUL bytes, so the tree needs hardly any disk space.
    tree.Sparse("logs/2023-05-17/huge.log", c.head, kHugeLine + static_cast<off_t>(c.tail.size()),
              c.tail);
    RunOptions options;
    options.cwd = tree.root;
    // GNU time reports qv's own peak: a child of this test starts as a copy of
    // it, and its peak never drops below the test's, which grows with the suite.
    const std::string peak_file = tree.Path("peak");
    // -o sends the figure to a file of its own. On standard error it would mix with qv's output,
    // which must be empty below.
    options.prefix = {"/usr/bin/time", "-f", "%M", "-o", peak_file};
    RunResult r = RunQv(kDated, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, Located("logs") + Heading("2023-05-17") + c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // atol gives 0 for empty or non-numeric text, so the check for more than 0 catches a
    // measurement that was never written; without it, such a run would pass the upper limit.
    long peak_kib = std::atol(ReadFile(peak_file).c_str());
    EXPECT_GT(peak_kib, 0);
    EXPECT_LT(peak_kib, kPeakLimitKib) << "peak resident memory in KiB";
  }
}

// A line whose "b.example.com/" ends at byte cut; " i/o timeout" follows it.
std::string LineCutAt(size_t cut) {
  // These 82 bytes hold a first complete address. It is what remains to be reported when the
  // second one is cut off.
  std::string line = "2023-05-17 02:00:15.004 [WARN] Post \"https://a.example.com/v1\": retry via https://";
  // 14 is the length of "b.example.com/", so the line is exactly cut bytes long after this step.
  // For 65536 the filler is 65536 - 82 - 14 = 65,440 bytes. cut must be at least 96: below that
  // the unsigned subtraction wraps round and the string constructor throws.
  line += std::string(cut - line.size() - 14, 'f') + "b.example.com/";
  return line + " i/o timeout\n";
}

// Lines are matched as bytes, not as text: NULs and broken UTF-8 neither end a line nor hide a
// problem in it. Only the printed address changes form, quoted with escapes where its bytes would
// not show as themselves.
TEST(HostileTree, RawBytesAreMatchedAndQuotedAsTheyAre) {
  std::string all_bytes;
  for (int round = 0; round < 4; ++round) {
    // Each round contains a line feed, so these bytes are many lines. The problem shares its line
    // with the bytes after the last line feed before it, 0x0B to 0xFF, and those up to the next
    // one, 0x00 to 0x09.
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  }
  // 0xff and 0xfe occur nowhere in UTF-8, and 0xc3 starts a two-byte sequence that "(" cannot
  // complete. A matcher working on decoded characters could stumble over either.
  const std::string invalid = "http\xff\xfe://b\xc3(d.example.com";
  // The s suffix takes the literal's full length; a string built from a plain char pointer would
  // end at the NUL and lose the host.
  const std::string nul = "https://nul\0host.example.com"s;
  const std::string whole = LineCutAt(65536);
  const size_t http = whole.find("http");
  // From the first "http" to just before the slash at byte 65,536. The expected address therefore
  // spans both URLs and the text between them: it runs to the last "com" followed by a slash in
  // the kept part, not to the first. With one byte more of filler that slash falls outside, and
  // the match falls back to a.example.com.
  const std::string kept_whole = whole.substr(http, 65536 - http - 1);
  const CheckCase cases[] = {
      {"a problem line among all 256 byte values", kDated,
       [&](const LogTree& t) {
         // The second copy of the bytes follows without a line feed, so the problem text has
         // binary data directly on both sides.
         t.File("logs/2023-05-17/core.bin",
                all_bytes + "Post \"https://bin.example.com/v1\": i/o timeout" + all_bytes);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFindingAt("https://bin.example.com")},
      {"invalid UTF-8 between http and com is part of the address, quoted", kDated,
       [&](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", "Post \"" + invalid + "/\x80\": i/o timeout\n");
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFindingAt(R"("http\xff\xfe://b\xc3(d.example.com")")},
      {"NUL bytes around and inside a problem line", kDated,
       [&](const LogTree& t) {
         // Both literals need the s suffix, since each holds NULs that must reach the file. The
         // first line consists of NULs alone and must not end the scan.
         t.File("logs/2023-05-17/a.log",
                "\0\0\0\n\0 Post \""s + nul + "/\0\": i/o timeout\0\0\n\0"s);
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFindingAt(R"("https://nul\x00host.example.com")")},
      {"a Chinese identifier right after a broken UTF-8 sequence", kDated,
       [](const LogTree& t) { t.File("logs/2023-05-17/a.log", "\xe8\xaf" "该登录名没有足够的权限\xff\n"); },
       Located("logs") + Heading("2023-05-17") + "该登录名没有足够的权限，备份所用账号权限不足，详情请参考" +
           DocLink("/document_detail/202334.html") + "。\n"},
      {"an identifier broken by a NUL, a line feed or a carriage return is no match", kDated,
       [](const LogTree& t) {
         // Each line feed splits its identifier over two lines, while the NUL and the carriage
         // return stay inside one. None of the pieces may be joined again, so the file counts as
         // having no problem.
         t.File("logs/2023-05-17/a.log", "i/o\0timeout\ni/o\ntimeout\ni/o time\rout\ni/o timeou\0t\n"s);
       },
       Located("logs") + NothingFound("logs")},
      {"a line of 65,536 bytes is kept whole for the address", kDated,
       [](const LogTree& t) { t.File("logs/2023-05-17/a.log", LineCutAt(65536)); },
       Located("logs") + Heading("2023-05-17") + TimeoutFindingAt(kept_whole)},
      {"a longer line keeps only its first 65,536 bytes for the address", kDated,
       [](const LogTree& t) { t.File("logs/2023-05-17/a.log", LineCutAt(65537)); },
       Located("logs") + Heading("2023-05-17") + TimeoutFindingAt("https://a.example.com")},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

TEST(HostileTree, ThousandsOfFilesInOneDay) {
  // A descriptor left open per file would run out long before the last one.
  RunOptions few_descriptors;
  // 64 descriptors against 5,000 files: even a leak on a small share of the files would make an
  // open fail, and the error would show in place of the report.
  few_descriptors.prefix = {"prlimit", "--nofile=64", "--"};
  char name[32];
  ExpectCheck({"5,000 files, the first finding of each problem printed once", kDated,
               [&](const LogTree& t) {
                 for (int k = 0; k < 5000; ++k) {
                   // The zero padding makes byte order equal numeric order, so f1234 is read
                   // before f4999 and its address is the one expected. The longest path takes 25
                   // characters and a terminator, well within name.
                   std::snprintf(name, sizeof name, "logs/2023-05-17/f%04d.log", k);
                   std::string content = kQuietLine;
                   if (k == 1234) content += TimeoutLine("first.example.com");
                   // The last file repeats a known problem and adds a new one. The repeat must not
                   // be printed, but the new one must, which shows the scan did not stop at the
                   // first finding.
                   if (k == 4999) content += TimeoutLine("last.example.com") + kSkewLine;
                   t.File(name, content);
                 }
               },
               Located("logs") + Heading("2023-05-17") + TimeoutFinding("first.example.com") + SkewFinding()},
              few_descriptors);
}

TEST(HostileTree, NamesWithSpacesNewlinesAndInvalidUtf8) {
  // The directory name carries a space, a line feed and a byte that is not UTF-8; the line feed
  // and the invalid byte each have to appear as an escape.
  const std::string odd = "log dir\n\xff";
  const CheckCase cases[] = {
      {"days in descending byte order, high bytes first, each name quoted where it would not show as itself",
       {"-t", "vm", "-l", odd},
       [&](const LogTree& t) {
         t.File(odd + "/2023-05-17/a.log", TimeoutLine("plain.example.com"));
         t.File(odd + "/2023-05-17 evening/a.log", kSkewLine);
         t.File(odd + "/2023-05-17\nforged/a.log", kLockLine);
         // Compared as unsigned bytes, 0xff is above "2", so this day comes first. A signed
         // comparison would put it last. Among the others a space (0x20) beats a line feed (0x0A),
         // and the bare date, a prefix of both, comes last.
         t.File(odd + "/\xff\xfe/a.log", TimeoutLine("raw.example.com"));
       },
       Located(R"("log dir\n\xff")") + Heading(R"("\xff\xfe")") + TimeoutFinding("raw.example.com") +
           Heading("2023-05-17 evening") + SkewFinding() + Heading(R"("2023-05-17\nforged")") + LockFinding() +
           Heading("2023-05-17") + TimeoutFinding("plain.example.com")},
      {"files in ascending byte order, each opened by its odd name", kDated,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/new\nline.log", kSkewLine);
         t.File("logs/2023-05-17/with space.log", TimeoutLine("space.example.com"));
         t.File("logs/2023-05-17/\xff\xfe.log", kLockLine);
         // This address must not be printed: "w" (0x77) sorts below 0xff, so "with space.log" has
         // already given the timeout finding. With signed bytes this file would come first and its
         // address would be reported.
         t.File("logs/2023-05-17/\xffz.log", TimeoutLine("late.example.com"));
         // A name of a single space is still a file to be opened; it has no problem, so it must
         // leave no trace in the report.
         t.File("logs/2023-05-17/ ", kQuietLine);
       },
       Located("logs") + Heading("2023-05-17") + SkewFinding() + TimeoutFinding("space.example.com") +
           LockFinding()},
      {"a fatal error names the path, quoted as one line", kDated,
       [](const LogTree& t) { t.Link("logs/2023 05\n17/gone \xff.log", "nowhere"); }, Located("logs"),
       R"(open "logs/2023 05\n17/gone \xff.log": no such file or directory)"},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

// A client's log line or a user's directory name that holds a terminal's
// controls: each such field is printed quoted, so its escape sequences reach
// the report as text and never act on the terminal of whoever reads it.
TEST(HostileTree, EscapeSequencesInNamesAndLinesNeverReachTheTerminal) {
  const std::string title = "\x1b]0;PWNED\x07\x1b[2J";  // sets the window title, clears the screen
  // A raw string, so these backslashes are the printed text itself: the escape byte comes out as
  // \x1b and the bell as \a.
  const std::string shown = R"(\x1b]0;PWNED\a\x1b[2J)";
  auto build = [&title](const LogTree& t) {
    t.File("logs/2023-05-17" + title + "/a.log", TimeoutLine("x" + title + ".example.com"));
    // Printed as it is, this name would break the heading and start a new line indented by two
    // spaces, just as a detail line under -v is. "x" sorts above "2", so this day is reported
    // first.
    t.File("logs/x\n  forged/a.log", kSkewLine);
  };
  const std::string day = "\"2023-05-17" + shown + "\"";
  const std::string address = "\"https://x" + shown + ".example.com\"";
  const CheckCase cases[] = {
      {"in a day directory's name and a problem line's address", kDated, build,
       Located("logs") + Heading(R"("x\n  forged")") + SkewFinding() + Heading(day) + TimeoutFindingAt(address)},
      {"under -v, the detail lines as ever", {"-v", "-t", "vm", "-l", "logs"}, build,
       Located("logs") + Heading(R"("x\n  forged")") + SkewFinding() +
           "  1 line in 1 file; first at \"x\\n  forged/a.log\":1\n" + Heading(day) + TimeoutFindingAt(address) +
           "  1 line in 1 file; first at \"2023-05-17" + shown + "/a.log\":1; 1 address: " + address + "\n"},
      {"in the log directory's name and the path that ends the run", {"-t", "vm", "-l", "logs" + title},
       [&title](const LogTree& t) { t.Link("logs" + title + "/2023-05-17/gone.log", "nowhere"); },
       Located("\"logs" + shown + "\""),
       "open \"logs" + shown + "/2023-05-17/gone.log\": no such file or directory"},
  };
  for (const CheckCase& c : cases) {
    // The exact comparison covers the report. The second run, on a fresh tree, joins standard
    // error to the output, so one search for the escape byte covers error lines too.
    ExpectCheck(c);
    LogTree tree;
    c.build(tree);
    RunOptions options;
    options.cwd = tree.root;
    options.merge_stderr = true;
    RunResult r = RunQv(c.args, options);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.name << ": " << r.out;
  }
}

TEST(HostileTree, LinkLoopsAndSpecialFilesNeverHang) {
  const CheckCase cases[] = {
      {"the log directory is a link to itself", kDated, [](const LogTree& t) { t.Link("logs", "logs"); },
       Located("logs") + kNotFound},
      {"the log directory is one end of a loop of two links", kDatabase,
       [](const LogTree& t) {
         // Looking up either name fails with too many links. For the log directory itself that
         // counts as not found, whereas the same failure on an entry inside a day ends the run
         // with an error.
         t.Link("db", "other");
         t.Link("other", "db");
       },
       Located("db") + kNotFound},
      {"a loop of two links inside a day, after findings in a newer day", kDated,
       [](const LogTree& t) {
         // The newer day is walked first and has a finding, yet the expected output stops after
         // the directory line: an error that ends the run leaves the findings gathered so far
         // unprinted.
         t.File("logs/2023-05-18/a.log", TimeoutLine("vlt.example.com"));
         t.Link("logs/2023-05-17/a", "b");
         t.Link("logs/2023-05-17/b", "a");
       },
       Located("logs"), "open logs/2023-05-17/a: too many levels of symbolic links"},
      {"links back up the tree are directories, never walked into", kDated,
       [](const LogTree& t) {
         // Relative targets resolve from the link's own directory, so this one points to logs and
         // the next to the day itself. Following them would never end, and "root" would lead out
         // of the tree.
         t.Link("logs/2023-05-17/up", "..");
         t.Link("logs/2023-05-17/self", ".");
         t.Link("logs/2023-05-17/root", "/");
         // Named like a day newer than the real one but leading back to logs. It is not walked;
         // the run only mentions it, through LinkedDay.
         t.Link("logs/2099-12-31", ".");
         t.File("logs/2023-05-17/z.log", TimeoutLine("vlt.example.com"));
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("vlt.example.com"), "", {}, "",
       LinkedDay("logs/2099-12-31")},
      {"devices and sockets in a day are never opened", kDated,
       [](const LogTree& t) {
         // The names put the devices and the socket ahead of d.log, so its finding proves the walk
         // got past them. Reading either device would never reach an end of file.
         t.Link("logs/2023-05-17/a-zero", "/dev/zero");
         t.Link("logs/2023-05-17/b-random", "/dev/urandom");
         testing::MakeSocketFile(t.Path("logs/2023-05-17/c.sock"));
         t.File("logs/2023-05-17/d.log", kSkewLine);
       },
       Located("logs") + Heading("2023-05-17") + SkewFinding()},
      {"agent.log linked to an endless device", kDatabase,
       [](const LogTree& t) { t.Link("db/agent.log", "/dev/zero"); }, Located("db") + NothingFound("db")},
      {"a FIFO in a day is skipped without waiting", kDated,
       [](const LogTree& t) {
         // Opening a FIFO for reading normally blocks until a writer appears, and none will. The
         // type has to be known before the open.
         t.Fifo("logs/2023-05-17/a.fifo");
         t.File("logs/2023-05-17/b.log", TimeoutLine("vlt.example.com"));
       },
       Located("logs") + Heading("2023-05-17") + TimeoutFinding("vlt.example.com")},
      {"database layout: a FIFO as agent.log is skipped", kDatabase,
       [](const LogTree& t) { t.Fifo("db/agent.log"); }, Located("db") + NothingFound("db")},
  };
  for (const CheckCase& c : cases) ExpectCheck(c);
}

// Each kind of thing that may lie where a day's log file is expected.
TEST(HostileTree, WhatLiesAtADaysFile) {
  const std::string found = Located("logs") + Heading("2023-05-17") + SkewFinding();
  const std::string nothing = Located("logs") + NothingFound("logs");
  struct Outcome {
    std::string out;
    std::string fatal;       // the error that ends the run
    std::string read_error;  // a failed read: said, and the walk goes on
  };
  // Keyed by the names PathKinds gives. Fields left out are empty, meaning no error. Something
  // that is simply absent leaves an empty day, while a dangling link is an entry that was listed
  // and then fails to open, which ends the run.
  const std::map<std::string, Outcome> want = {
      {"regular file", {found}},
      {"empty file", {nothing}},
      {"link to a file", {found}},
      {"directory", {nothing}},
      {"link to a directory", {nothing}},
      {"fifo without a writer", {nothing}},
      {"socket", {nothing}},
      {"link to an endless device", {nothing}},
      {"a regular file whose read fails once open: memory not mapped",
       {nothing, "", "read logs/2023-05-17/a.log: input/output error"}},
      {"missing", {nothing}},
      {"dangling link", {Located("logs"), "open logs/2023-05-17/a.log: no such file or directory"}},
      {"link loop", {Located("logs"), "open logs/2023-05-17/a.log: too many levels of symbolic links"}},
      {"unreadable file", {Located("logs"), "open logs/2023-05-17/a.log: permission denied"}},
  };
  for (const testing::PathKind& kind : testing::PathKinds()) {
    // A kind added to PathKinds without an entry here fails by name, before the skip below could
    // hide it in a run without root.
    ASSERT_TRUE(want.contains(kind.name)) << "no outcome for " << kind.name;
    if (kind.unprivileged && geteuid() != 0) continue;  // only root can switch to an ordinary user
    const Outcome& outcome = want.at(kind.name);
    auto build = [&kind](const LogTree& t) {
      t.Dir("logs/2023-05-17");
      kind.make(t.Path("logs/2023-05-17/a.log"), kSkewLine);
    };
    // A failed read does not end the run, so it is checked by hand below: the usual report, status
    // 0, and the error on standard error.
    if (outcome.read_error.empty()) {
      ExpectCheck({kind.name.c_str(), kDated, build, outcome.out, outcome.fatal},
                  kind.unprivileged ? AsNobody() : RunOptions{});
      continue;
    }
    SCOPED_TRACE(kind.name);
    LogTree tree;
    build(tree);
    RunOptions options;
    options.cwd = tree.root;
    RunResult r = RunQv(kDated, options);
    EXPECT_EQ(r.out, outcome.out);
    EXPECT_EQ(r.status, 0);
    ExpectStderr(r.err, "", outcome.read_error + "\n", "");
  }
}

// Root reads everything: permission failures show only for an ordinary user.
TEST(HostileTree, UnreadablePiecesForAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  const RunOptions as_nobody = AsNobody();
  const CheckCase cases[] = {
      {"agent.log that cannot be read", kDatabase,
       [](const LogTree& t) {
         t.File("db/agent.log", kLockLine);
         // The file is written before its mode is taken away; the cases below keep the same order,
         // contents first and permissions last.
         t.Mode("db/agent.log", 0);
       },
       Located("db"), "open db/agent.log: permission denied"},
      {"a day that can be listed but not entered", kDated,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", kSkewLine);
         // 0444 on a directory allows reading its names but not reaching what they stand for. The
         // listing succeeds, and the error comes at the first entry and names that entry.
         t.Mode("logs/2023-05-17", 0444);
       },
       Located("logs"), "open logs/2023-05-17/a.log: permission denied"},
      {"a log directory that can be listed but not entered", kDated,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", kSkewLine);
         t.Mode("logs", 0444);
       },
       Located("logs"), "open logs/2023-05-17: permission denied"},
      {"a link to a file that cannot be read is named by the link", kDated,
       [](const LogTree& t) {
         t.File("outside/secret.log", TimeoutLine("vlt.example.com"));
         t.Mode("outside/secret.log", 0);
         // The target is relative to logs/2023-05-17, so two steps up reach the tree's root. The
         // error must give the path as the walk met it, not the one it resolves to.
         t.Link("logs/2023-05-17/b.log", "../../outside/secret.log");
       },
       Located("logs"), "open logs/2023-05-17/b.log: permission denied"},
      {"an empty day that cannot be entered", kDated,
       [](const LogTree& t) {
         t.Dir("logs/2023-05-17");
         // The same mode as above without an error: with no entry to look up, the lack of search
         // permission never comes into play.
         t.Mode("logs/2023-05-17", 0444);
       },
       Located("logs") + NothingFound("logs")},
      {"a FIFO nobody may read is still skipped, not opened", kDated,
       [](const LogTree& t) {
         t.Fifo("logs/2023-05-17/a.fifo");
         // Trying to open it would fail with permission denied and end the run. Reaching b.log
         // shows that the type was settled by a lookup alone.
         t.Mode("logs/2023-05-17/a.fifo", 0);
         t.File("logs/2023-05-17/b.log", kSkewLine);
       },
       Located("logs") + Heading("2023-05-17") + SkewFinding()},
      {"a day that cannot be listed", kDated,
       [](const LogTree& t) {
         t.File("logs/2023-05-18/a.log", TimeoutLine("vlt.example.com"));
         t.File("logs/2023-05-17/a.log", kSkewLine);
         t.Mode("logs/2023-05-17", 0);
       },
       Located("logs"), "open logs/2023-05-17: permission denied"},
      {"a file that cannot be read", kDated,
       [](const LogTree& t) {
         t.File("logs/2023-05-17/a.log", kSkewLine);
         t.Mode("logs/2023-05-17/a.log", 0);
       },
       Located("logs"), "open logs/2023-05-17/a.log: permission denied"},
      {"a log directory that cannot be listed", kDated,
       [](const LogTree& t) {
         t.Dir("logs/2023-05-17");
         // 0111 is the reverse of 0444: entries can be reached by name, but the directory cannot
         // be listed.
         t.Mode("logs", 0111);
       },
       Located("logs"), "open logs: permission denied"},
      {"database layout: listing fails before a readable agent.log", kDatabase,
       [](const LogTree& t) {
         t.File("db/agent.log", kLockLine);
         // agent.log could still be opened by its known name, so the expected error pins down that
         // the directory is listed first.
         t.Mode("db", 0111);
       },
       Located("db"), "open db: permission denied"},
      {"a log directory that cannot be looked up is not found", kDated,
       [](const LogTree& t) {
         t.Link("logs", "hidden/logs");
         t.Dir("hidden/logs/2023-05-17");
         // Resolving the link needs search permission on hidden, so even the lookup of logs fails.
         // That gives the not-found answer; a directory that can be looked up but not listed is an
         // error, as in the case for mode 0111 on logs.
         t.Mode("hidden", 0);
       },
       Located("logs") + "Cannot find agent installation path\n"},
  };
  for (const CheckCase& c : cases) ExpectCheck(c, as_nobody);
}

TEST(HostileTree, ClosedPipeEndsQuietly) {
  LogTree tree;
  // Far more report than a pipe holds: each day's address is about 50 KB long.
  const std::string host = std::string(50000, 'h') + ".example.com";
  // Forty addresses of about 50 KB make some 2 MB, against the 64 KiB a Linux pipe holds by
  // default, so qv is still writing when head leaves. The names run from 2023-05-11 to 2023-05-50;
  // they only need to differ.
  for (int day = 1; day <= 40; ++day) {
    tree.File("logs/2023-05-" + std::to_string(10 + day) + "/a.log", TimeoutLine(host) + kSkewLine);
  }
  RunOptions options;
  options.cwd = tree.root;
  options.timeout_seconds = 20;
  // sh -c takes the argument after the script as $0, so qv's path needs no quoting inside it. A
  // pipeline's status is that of its last command, here head, so the group saves qv's own status
  // and error output in files.
  RunResult r = RunCommand(
      {"sh", "-c", "{ \"$0\" -t vm -l logs 2>qv.err; echo $? >qv.status; } | head -n 1", QvPath()}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, Located("logs"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(tree.Path("qv.err")), "");
  std::string status = ReadFile(tree.Path("qv.status"));
  // A shell reports death by a signal as 128 plus its number: SIGPIPE is 13, hence 141.
  EXPECT_TRUE(status == "141\n" || status == "0\n") << "killed by SIGPIPE or exiting quietly, not " << status;
}

}  // namespace
}  // namespace qv::testing
