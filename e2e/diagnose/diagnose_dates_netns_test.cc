// Diagnose's days as dates and its stale logs end to end, inside a private
// network namespace: directories that are no dates beside dated days, and logs
// two months old, in Chinese, in English, as a document and as metrics.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <tuple>

#include "testing/english.h"
#include "testing/json_report.h"
#include "testing/log_tree.h"
#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"

namespace qv::diagnose {
namespace {

using testing::DaysAgo;
using testing::RunQv;
using testing::WrittenDaysAgo;

// cn-hangzhou's data name on a loopback address nothing listens on: refused.
const std::string kHosts = "127.0.0.31 depot.cn-hangzhou.example.com\n";
const std::string kRefused =
    "Post \"https://depot.cn-hangzhou.example.com/b\": dial tcp 127.0.0.31:443: connect: connection refused\n";

// The series of a metrics file but those of time and of notes, which differ run to run.
std::map<std::string, std::string> Series(const std::string& path, std::string* warnings = nullptr) {
  std::ifstream in(path);
  std::map<std::string, std::string> series;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::string name = line.substr(0, line.rfind(' '));
    if (name.starts_with("qv_run_") || name.starts_with("qv_probe_duration")) continue;
    if (name.starts_with("qv_warning")) {
      if (warnings && line.ends_with(" 1")) *warnings += name + "\n";
      continue;
    }
    series[name] = line.substr(line.rfind(' ') + 1);
  }
  return series;
}

// The value of key's qv_problem_failing_now (whatever its doclink and region), "" where there is none.
std::string FailingNow(const std::map<std::string, std::string>& series, const std::string& key) {
  const std::string prefix = "qv_problem_failing_now{key=\"" + key + "\",type=";
  auto at = series.lower_bound(prefix);
  return at != series.end() && at->first.starts_with(prefix) ? at->second : "";
}

struct Runs {
  testing::RunResult zh, en;
  testing::Json doc;
  std::map<std::string, std::string> metrics;
  std::string warnings;  // the qv_warning series at 1
};

// diagnose over root in Chinese (with -metrics), in English and as a document (in English).
Runs Diagnose(const std::string& root, const std::string& metrics) {
  std::vector<std::string> args = {"-a", "diagnose", "-t", "file", "-l", root};
  Runs runs;
  std::vector<std::string> zh_args = args;
  zh_args.insert(zh_args.end(), {"-metrics", metrics});
  runs.zh = RunQv(zh_args);
  runs.metrics = Series(metrics, &runs.warnings);
  std::vector<std::string> en_args = args;
  en_args.insert(en_args.end(), {"-lang", "en"});
  runs.en = RunQv(en_args);
  en_args.push_back("-json");
  testing::RunResult json = RunQv(en_args);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, runs.en.err) << "the document's run tells the same notes";
  runs.doc = testing::ExpectValidReport(json.out);
  return runs;
}

class DiagnoseDatesNetns : public testing::NetnsTest {};

// archive/ and lost+found/ beside the dated days: the report, the document's
// verdicts and the metrics are those of the same tree without them, and one
// note names them. The check's own report still lists archive's finding.
TEST_F(DiagnoseDatesNetns, DirectoriesThatAreNoDatesCountForNothing) {
  testing::SetHosts(kHosts);
  const std::string kNote =
      "qv: not a day (its name is no date), so left out of the days diagnose counts: archive, lost+found\n";
  const std::string today = DaysAgo(0), yesterday = DaysAgo(1);
  testing::LogTree with, without;
  for (const testing::LogTree* tree : {&with, &without}) {
    tree->File(yesterday + "/a.log", kRefused);
    tree->File(today + "/a.log", "all well\n" + kRefused);
  }
  // A June line of another problem, and the directory fsck leaves.
  with.File("archive/old.log", "2023-06-01 dial tcp 127.0.0.77:443: i/o timeout\n");
  with.Dir("lost+found");

  Runs junk = Diagnose(with.root, with.root + ".prom");
  Runs clean = Diagnose(without.root, without.root + ".prom");
  std::remove((with.root + ".prom").c_str());
  std::remove((without.root + ".prom").c_str());
  auto shown = [](const std::string& out, const std::string& root) {
    std::string text = out;
    for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "{root}");
    return text;
  };
  for (auto [lang, a, b] : {std::tuple{"zh", &junk.zh, &clean.zh}, std::tuple{"en", &junk.en, &clean.en}}) {
    SCOPED_TRACE(lang);
    EXPECT_EQ(a->status, 0);
    EXPECT_EQ(shown(a->out, with.root), shown(b->out, without.root));
    EXPECT_EQ(a->err, kNote);
    EXPECT_EQ(b->err, "");
  }
  EXPECT_NE(junk.zh.out.find("[持续中] connection refused（网络问题）：2天日志中有2天出现"), std::string::npos)
      << junk.zh.out;
  EXPECT_EQ(junk.zh.out.find("i/o timeout"), std::string::npos);
  EXPECT_NE(junk.en.out.find("[ongoing] \"connection refused\" (network): seen on 2 of 2 days"), std::string::npos)
      << junk.en.out;

  ASSERT_FALSE(junk.doc.is_null());
  ASSERT_FALSE(clean.doc.is_null());
  const testing::Json& diagnose = junk.doc.at("diagnose");
  EXPECT_EQ(diagnose.at("days_present"), 2);
  EXPECT_EQ(diagnose.at("newest_day"), today);
  EXPECT_EQ(diagnose.at("stale_logs"), nullptr);
  EXPECT_EQ(diagnose.at("problems"), clean.doc.at("diagnose").at("problems"));
  EXPECT_EQ(junk.doc.at("warnings"), testing::Json::array({kNote.substr(0, kNote.size() - 1)}));
  // The check's days, as the check gives them: every directory.
  EXPECT_EQ(junk.doc.at("check").at("days").size(), 3u);

  EXPECT_EQ(junk.metrics, clean.metrics);
  EXPECT_EQ(FailingNow(junk.metrics, "connection_refused"), "1");
  // The days are the check's file's (diagnose's holds only what that one does
  // not): there too the directories that are no dates count for nothing.
  const std::string check_file = with.root + ".check.prom";
  EXPECT_EQ(RunQv({"-t", "file", "-l", with.root, "-metrics", check_file}).status, 0);
  std::map<std::string, std::string> checked = Series(check_file);
  std::remove(check_file.c_str());
  EXPECT_EQ(checked["qv_log_day_directories"], "2");
  EXPECT_EQ(checked.count("qv_log_newest_day_timestamp_seconds"), 1u);
  EXPECT_EQ(checked["qv_problem_present{key=\"io_timeout\",type=\"network\"}"], "0");
  EXPECT_EQ(junk.warnings, "qv_warning{action=\"diagnose\",warning=\"not_a_day\",region=\"cn-hangzhou\"}\n");
  EXPECT_EQ(clean.warnings, "");
}

// Logs whose newest day is 60 days old, and whose directories were last
// written then: a warning beneath the headline, a note, last seen for what
// would be ongoing, and the note's kind in the metrics.
TEST_F(DiagnoseDatesNetns, LogsTwoMonthsOldAreStale) {
  testing::SetHosts(kHosts);
  const std::string newest = DaysAgo(60), older = DaysAgo(61);
  const std::string kNote =
      "qv: the newest log day is 60 days old: the client may have stopped logging or logs elsewhere; no problem is "
      "called ongoing\n";
  testing::LogTree tree;
  tree.File(older + "/a.log", "all well\n");
  tree.File(newest + "/a.log", kRefused);
  WrittenDaysAgo(tree, older, 61);
  WrittenDaysAgo(tree, newest, 60);

  Runs runs = Diagnose(tree.root, tree.root + ".prom");
  EXPECT_EQ(runs.zh.status, 0);
  EXPECT_EQ(runs.zh.err, kNote);
  EXPECT_EQ(runs.en.err, kNote);
  const std::string zh_head =
      "客户端日志路径为" + tree.root +
      "\n诊断结果：日志中发现1个已知问题，当前仍然失败；地域cn-hangzhou（依据日志中的depot.cn-hangzhou.example.com）。\n"
      "警告：最新一天的日志已是60天前：客户端可能已停止写日志，或日志写在别处。\n\n"
      "[最后出现] connection refused（网络问题）：2天日志中有1天出现，" + newest + "，共1行。\n";
  EXPECT_EQ(runs.zh.out.substr(0, zh_head.size()), zh_head);
  EXPECT_EQ(runs.zh.out.find("持续中"), std::string::npos);
  EXPECT_NE(runs.en.out.find("\nWarning: the newest log day is 60 days old: the client may have stopped logging or "
                             "logs elsewhere.\n\n[last seen] \"connection refused\" (network)"),
            std::string::npos)
      << runs.en.out;
  EXPECT_EQ(runs.en.out.find("ongoing"), std::string::npos);
  EXPECT_EQ(testing::ChineseLines(runs.en.out), std::vector<std::string>{}) << runs.en.out;

  ASSERT_FALSE(runs.doc.is_null());
  const testing::Json& diagnose = runs.doc.at("diagnose");
  EXPECT_EQ(diagnose.at("stale_logs"), (testing::Json{{"days", 60}, {"of", "newest_day"}}));
  ASSERT_EQ(diagnose.at("problems").size(), 1u);
  EXPECT_EQ(diagnose.at("problems")[0].at("verdict"), "last_seen");
  EXPECT_NE(diagnose.at("headline").get<std::string>().find("\nWarning: the newest log day is 60 days old"),
            std::string::npos);
  EXPECT_EQ(runs.doc.at("warnings"), testing::Json::array({kNote.substr(0, kNote.size() - 1)}));

  EXPECT_EQ(runs.warnings, "qv_warning{action=\"diagnose\",warning=\"stale_logs\",region=\"cn-hangzhou\"}\n");
  EXPECT_EQ(FailingNow(runs.metrics, "connection_refused"), "1");
  std::remove((tree.root + ".prom").c_str());
}

}  // namespace
}  // namespace qv::diagnose
