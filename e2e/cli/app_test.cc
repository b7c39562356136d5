// End to end: qv's command line as operators and scripts see it. No case here
// may reach the network action with a supported region: that only runs inside
// a private network namespace.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/flag_errors.h"
#include "testing/json_report.h"
#include "testing/log_tree.h"
#include "testing/run_qv.h"
#include "util/doc_link.h"

namespace qv {
namespace {

using testing::RunOptions;
using testing::RunQv;

const std::string kUsage =
    " version: quorvel/2.0.0\n"
    "Usage: qv [-r regionId] [-m mode] [-i akId] [-s akSecret] [-e depotEndpoint] [-b bucketName]\n"
    "\n"
    "Options:\n"
    "\tqv -m precheck -r cn-hangzhou \n"
    "  -a string\n"
    "    \twhich action: check, network, diagnose, bundle (default \"check\")\n"
    "  -b string\n"
    "    \tbucket\n"
    "  -e string\n"
    "    \tdepot endpoint\n"
    "  -h\tthis help\n"
    "  -i string\n"
    "    \taccess key id\n"
    "  -json\n"
    "    \tprint the report as one JSON document\n"
    "  -l string\n"
    "    \tlocation of the logs\n"
    "  -lang string\n"
    "    \tlanguage of the report: zh or en (default \"zh\")\n"
    "  -metrics string\n"
    "    \twrite the result as Prometheus metrics to this file\n"
    "  -o string\n"
    "    \tbundle: write the archive to this file\n"
    "  -r string\n"
    "    \twhich region: cn-hangzhou, cn-shanghai\n"
    "  -s string\n"
    "    \taccess key secret\n"
    "  -t string\n"
    "    \twhich type: file, vm, or db (default \"file\")\n"
    "  -v\tshow what each verdict and finding rests on\n";

std::string NoSuchLanguage(const std::string& name) { return "Not supported language: " + name + "\n"; }

const std::string kSelectRegion = "Please select region: -r cn-hangzhou or -r cn-shanghai\n";

struct CliCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

std::string Error(const std::string& line) { return line + "\n" + kUsage; }

// The notes on standard error for a command line that runs otherwise than it reads.
std::string Ignored(const std::string& quoted) {
  return "qv: " + quoted + " is not an option; it and what follows are ignored\n";
}
std::string IgnoredAction(const std::string& action) {
  return "qv: \"" + action + "\" is not an option; it and what follows are ignored (the action is chosen with -a " +
         action + ")\n";
}
std::string UnknownAction(const std::string& quoted) {
  return "qv: unknown action " + quoted + " (use -a check, -a network, -a diagnose or -a bundle)\n";
}

void ExpectJsonTellsTheSame(const CliCase& c);

TEST(CommandLine, OptionsUsageAndStatuses) {
  const CliCase cases[] = {
      // Help wins over everything, the region is never checked.
      {{"-h"}, "", kUsage, 0},
      {{"--h=True"}, "", kUsage, 0},
      {{"-h", "false"}, "", kUsage, 0},
      {{"-a", "network", "-h"}, "", kUsage, 0},
      {{"-a", "network", "-r", "nowhere", "-h=1"}, "", kUsage, 0},
      {{"-h=false", "-a", "none"}, "", UnknownAction("\"none\""), 0},
      {{"-help"}, "", kUsage, 2},
      {{"--help=x", "-a", "network"}, "", kUsage, 2},
      // The four error lines (and testing::FlagErrors): one hyphen before the name, never the value.
      {{"-h=是\t\xff"}, "", Error("invalid boolean value \"是\\t\\xff\" for -h: parse error"), 2},
      // Secrets and unused values never show, not even in an error.
      {{"-s", "S3CRET", "-i", "K3YID", "-e", "EP1", "-b", "BKT", "-y"},
       "", Error("flag provided but not defined: -y"), 2},
      {{"-s", "-x", "-a", "none"}, "", UnknownAction("\"none\""), 0},  // -x is the secret, not an option
      // Parsing stops at the first non-option, and says so; -- is consumed, silently.
      {{"-a", "none", "network", "-x"}, "", IgnoredAction("network") + UnknownAction("\"none\""), 0},
      {{"-a", "none", "-", "-x"}, "", Ignored("\"-\"") + UnknownAction("\"none\""), 0},
      {{"-a", "none", "--", "-x"}, "", UnknownAction("\"none\""), 0},
      {{"-a", "none", "", "-x"}, "", Ignored("\"\"") + UnknownAction("\"none\""), 0},
      {{"-a", "none", "check"}, "", IgnoredAction("check") + UnknownAction("\"none\""), 0},
      {{"-a", "none", "Network", "-a", "network"}, "", Ignored("\"Network\"") + UnknownAction("\"none\""), 0},
      {{"-a", "none", "日志\t\xff"}, "", Ignored("\"日志\\t\\xff\"") + UnknownAction("\"none\""), 0},
      {{"-a", "none", "-r", "network"}, "", UnknownAction("\"none\""), 0},  // a value, not a stop
      {{"-h", "network"}, "", kUsage, 0},  // help says enough
      {{"-h", "false"}, "", kUsage, 0},
      // Actions are matched exactly; the last value wins; anything else is named.
      {{"-a", "Network"}, "", UnknownAction("\"Network\""), 0},
      {{"-a", "netwrok"}, "", UnknownAction("\"netwrok\""), 0},
      {{"-a", ""}, "", UnknownAction("\"\""), 0},
      {{"-a=network\n"}, "", UnknownAction("\"network\\n\""), 0},
      {{"-a", "network", "-a", "none"}, "", UnknownAction("\"none\""), 0},
      {{"-a", "none", "-a", "network"}, kSelectRegion, "", 255},
      // Region validation, on standard output, status 255.
      {{"-a", "network"}, kSelectRegion, "", 255},
      {{"-a", "network", "-r", ""}, kSelectRegion, "", 255},
      {{"-a=network", "-r=CN-HANGZHOU"}, "Not supported region: CN-HANGZHOU\n", "", 255},
      {{"-a", "network", "-r", "-h"}, "Not supported region: -h\n", "", 255},
      {{"--a", "network", "--r", "cn-hangzhou ", "-t", "vm"},
       "Not supported region: cn-hangzhou \n", "", 255},
      // The check action never looks at the region.
      {{"-a", "check", "-r", "nowhere", "-t", "xyz"}, "Not supported sourceType xyz", "", 0},
      // The language, exactly zh or en: checked after -h and the option
      // errors, before the action, its region and any note.
      {{"-lang", "fr"}, NoSuchLanguage("fr"), "", 255},
      {{"-lang", ""}, NoSuchLanguage(""), "", 255},
      {{"-lang=EN"}, NoSuchLanguage("EN"), "", 255},
      {{"-lang", "zh\n日志"}, NoSuchLanguage("zh\n日志"), "", 255},
      {{"-lang", "fr", "-h"}, "", kUsage, 0},
      {{"-lang", "fr", "-q"}, "", Error("flag provided but not defined: -q"), 2},
      {{"-lang", "fr", "-a", "network"}, NoSuchLanguage("fr"), "", 255},
      {{"-lang", "fr", "-a", "none"}, NoSuchLanguage("fr"), "", 255},
      {{"-lang", "fr", "check"}, NoSuchLanguage("fr"), "", 255},
      {{"--lang=en", "-a", "network"}, kSelectRegion, "", 255},
      {{"-lang", "en", "-a", "network", "-r", "x"}, "Not supported region: x\n", "", 255},
      {{"-lang", "en", "-a", "check", "-t", "xyz"}, "Not supported sourceType xyz", "", 0},
      {{"-lang", "en", "-lang", "zh", "-a", "none"}, "", UnknownAction("\"none\""), 0},
  };
  std::vector<CliCase> all(std::begin(cases), std::end(cases));
  for (const testing::FlagErrorCase& e : testing::FlagErrors()) all.push_back({e.args, "", Error(e.error), 2});
  for (const CliCase& c : all) {
    auto r = RunQv(c.args);
    std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_EQ(r.status, c.status) << name;
    ExpectJsonTellsTheSame(c);
  }
}

// Option errors and help stay as they are under -json; every other run prints
// one document with its status, telling what the text said, and the same notes.
void ExpectJsonTellsTheSame(const CliCase& c) {
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), "-json");
  SCOPED_TRACE(::testing::PrintToString(args));
  auto r = RunQv(args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  // A language qv does not have gives no document to write it in.
  if (c.err.find(kUsage) != std::string::npos || c.out.starts_with("Not supported language: ")) {
    EXPECT_EQ(r.out, c.out);
    return;
  }
  testing::Json doc = testing::ExpectValidReport(r.out);
  if (doc.is_null()) return;
  EXPECT_EQ(doc.at("status"), c.status);
  std::string told;
  if (doc.contains("network")) told = doc.at("network").at("text").get<std::string>() + "\n";
  if (doc.contains("check")) told = testing::CheckTextFromReport(doc, false);
  EXPECT_EQ(told, c.out);
}

// Without arguments qv runs the check for file backups, which looks for the
// client in the process list; with no ps on its search path the system's is
// asked, and no client runs on a test host. An action
// typed as a word leaves the defaults too, and the note says so before the report.
TEST(CommandLine, NoArgumentsChecksFileBackups) {
  const std::string not_running =
      "vlt客户端进程未启动，建议参照" + DocLink("/document_detail/422771.html") + " 检查并修复运行状态\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, ""},
      {{"network", "-a", "network"}, IgnoredAction("network")},
      {{"network", "-r", "cn-hangzhou"}, IgnoredAction("network")},
      {{"-t", "file", "check", "-t", "vm"}, IgnoredAction("check")},
      {{"diagnose", "-r", "cn-hangzhou"}, IgnoredAction("diagnose")},
      {{"bundle", "-o", "/nonexistent/b.tar.gz"}, IgnoredAction("bundle")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunOptions options;
    options.env = {"PATH=/nonexistent"};
    auto r = RunQv(c.args, options);
    EXPECT_EQ(r.out, not_running);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    options.merge_stderr = true;
    EXPECT_EQ(RunQv(c.args, options).out, c.err + not_running);
    // In English, with the same note.
    std::vector<std::string> english = {"-lang", "en"};
    english.insert(english.end(), c.args.begin(), c.args.end());
    options.merge_stderr = false;
    r = RunQv(english, options);
    EXPECT_EQ(r.out, "The vlt client process is not running. See " + DocLink("/document_detail/422771.html") +
                         " to check it and bring it back up.\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
  }
}

// The README shows the English report of the sample trees as qv prints it:
// each "$ qv -lang en ..." of the check there, run in the source tree, prints
// the lines under it.
TEST(CommandLine, ReadmeShowsTheEnglishReportOfTheSampleTrees) {
  std::ifstream file(QV_SOURCE_DIR "/README.md");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  int shown = 0;
  for (size_t at = 0; at < lines.size(); ++at) {
    if (!lines[at].starts_with("$ qv -lang en ") || lines[at].find("-a network") != std::string::npos) continue;
    SCOPED_TRACE(lines[at]);
    std::vector<std::string> args;
    std::istringstream words(lines[at].substr(5));
    for (std::string word; words >> word;) args.push_back(word);
    std::string expected;
    for (size_t next = at + 1; next < lines.size() && !lines[next].starts_with("$ ") && lines[next] != "```"; ++next) {
      expected += lines[next] + "\n";
    }
    RunOptions options;
    options.cwd = QV_SOURCE_DIR;
    auto r = RunQv(args, options);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
    ++shown;
  }
  EXPECT_GE(shown, 2) << "the README shows the English report of both sample trees";
}

// Usage and errors share one pipe with the report: order must hold.
TEST(CommandLine, StreamsInterleaveInOrderOnOnePipe) {
  RunOptions options;
  options.merge_stderr = true;
  auto r = RunQv({"-a", "network", "-r", "x", "-q"}, options);
  EXPECT_EQ(r.out, Error("flag provided but not defined: -q"));
}

// Where standard output goes: a shell script that runs qv ("$0") with its
// arguments, and what qv then says and ends with.
struct Destination {
  std::string title;
  std::string script;
  std::string err;
  int status;
};

// A report lost is a failed run, said once on standard error as GNU tools say
// it; a reader that has gone ends qv by SIGPIPE, without a word.
TEST(CommandLine, AReportThatCannotBeWrittenIsAnError) {
  testing::LogTree tree;
  tree.File("logs/2023-05-17/a.log", testing::TimeoutLine("vlt.example.com"));
  tree.Dir("empty");
  const Destination destinations[] = {
      {"a full disk", "exec \"$0\" \"$@\" >/dev/full", "qv: write error: no space left on device\n", 1},
      {"a closed standard output", "exec \"$0\" \"$@\" >&-", "qv: write error: bad file descriptor\n", 1},
      // The reader ends first; the shell then tells how qv ended.
      {"a pipe whose reader has gone", "{ /bin/sleep 0.3; \"$0\" \"$@\"; echo \"status $?\" >&2; } | :",
       "status 141\n", 0},
  };
  const struct {
    std::string title;
    std::vector<std::string> args;
  } reports[] = {
      {"findings", {"-t", "vm", "-l", "logs"}},
      {"nothing found", {"-t", "vm", "-l", "empty"}},
      {"client not running", {}},
      {"unsupported region", {"-a", "network", "-r", "nowhere"}},
  };
  for (const Destination& to : destinations) {
    for (const auto& report : reports) {
      SCOPED_TRACE(to.title + ", " + report.title);
      RunOptions options;
      options.cwd = tree.root;
      options.prefix = {"sh", "-c", to.script};
      // No ps: the client is not running.
      if (report.args.empty()) options.env = {"PATH=/nonexistent"};
      auto r = RunQv(report.args, options);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, to.err);
      EXPECT_EQ(r.status, to.status);
    }
  }
  // Help is written to standard error: standard output is never tried.
  RunOptions options;
  options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" >&-"};
  auto r = RunQv({"-h"}, options);
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace qv
