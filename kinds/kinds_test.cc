#include "kinds/kinds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::kinds {
namespace {

// A run of one file holding lines, numbered from 1.
Unknown RunOf(const std::vector<std::string>& lines, bool keep_places = false) {
  FileKinds file(keep_places);
  for (size_t i = 0; i < lines.size(); ++i) file.Add(lines[i], static_cast<int64_t>(i + 1));
  RunKinds run(keep_places);
  run.Merge(std::move(file), "f.log", "");
  return run.Result();
}

// Texts joined, without GCC 12's false -Wrestrict on "literal" + std::string.
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string text;
  (text.append(parts), ...);
  return text;
}

std::string PatternOf(const std::string& line) {
  Unknown unknown = RunOf({line});
  return unknown.groups.size() == 1 ? unknown.groups[0].pattern : "(no single kind)";
}

// The lines of real systems and the templates they are told by.
TEST(Kinds, RealLineShapesGiveTheirTemplates) {
  struct Case {
    const char* name;
    std::string line;
    std::string pattern;
  };
  const Case cases[] = {
      {"client's own", "2023-05-16 11:42:17.560 [ERROR] [api] DescribeBackupPlans failed: RequestTimeTooSkewed: The "
                       "difference between the request time and the current time is too large. (request time "
                       "2023-05-16T03:24:02Z)",
       "DescribeBackupPlans failed: RequestTimeTooSkewed: The difference between the request time and the current "
       "time is too large. (request time <*>)"},
      {"client's job", "2023-05-17 02:00:30.161 [ERROR] [job j-00b71c7e42] finished: failed, 0 of 23 changed files",
       "finished: failed, <*> of <*> changed files"},
      {"Go, quoted address and IP with port",
       R"(2023-05-17 02:00:30.160 [ERROR] [uploader] InitiateMultipartUpload failed: Post "https://depot-cn-hangzhou.vlt.example.com/c-000a1b2c3d4e5f60/packs/p-17?uploads" : dial tcp 198.51.100.24:443: i/o timeout)",
       "InitiateMultipartUpload failed: Post <*> : dial tcp <*>: i/o timeout"},
      {"x509", R"(x509: certificate signed by unknown authority (possibly because of "crypto/rsa: verification error" while trying to verify candidate authority certificate "vlt-root-ca"))",
       "x509: certificate signed by unknown authority (possibly because of <*> while trying to verify candidate "
       "authority certificate <*>)"},
      {"Go path, ids, durations", "ERROR write /var/lib/vlt/state.db: no space left on device after 1.5ms, 2h3m, 432s",
       "write <*>: no space left on device after <*>, <*>, <*>"},
      {"host names, IPv6, UUIDs, hex, versions",
       "lookup depot.vlt.example.com on [fe80::1%eth0]:53 for 3f2b8c1e-9d4a-4e2f-8b1a-0c9d8e7f6a5b deadbeef42 v2.14.3",
       "lookup <*> on <*> for <*> <*> <*>"},
      {"host with port, key=value", "connect mqtt-cn-hangzhou.vlt.example.com:1883 failed: rc=5 state=closed",
       "connect <*> failed: rc=<*> state=<*>"},
      {"identifiers", "job j-00b71c55e0 of client c-000a1b2c3d4e5f60 on pool-1-thread-3 failed",
       "job <*> of client <*> on <*> failed"},
      {"object store XML",
       R"(PutObject failed: status 403: <?xml version="1.0" encoding="UTF-8"?><Error><Code>InvalidAccessKeyId</Code><Message>The access key Id you provided does not exist.</Message><RequestId>5C3D9175B6FC201293AD4890</RequestId></Error>)",
       R"(PutObject failed: status <*>: <?xml version=<*> encoding=<*>?><Error><Code>InvalidAccessKeyId</Code><Message>The access key Id you provided does not exist.</Message><RequestId><*></RequestId></Error>)"},
      {"object store JSON",
       R"(UploadPart failed: 403 InvalidAccessKeyId, body: {"Code":"InvalidAccessKeyId","RequestId":"64E2F1A0B3C4D5E6"})",
       R"(UploadPart failed: <*> InvalidAccessKeyId, body: {"Code":"InvalidAccessKeyId","RequestId":"<*>"})"},
      {"Java exception", "2023-05-16 11:42:17,560 ERROR [main] c.c.v.Uploader - java.lang.IllegalStateException: "
                         "Connection pool shut down",
       "java.lang.IllegalStateException: Connection pool shut down"},
      {"Java frame", "\tat com.foo.Bar.baz(Bar.java:42)", "at com.foo.Bar.baz(Bar.java:<*>)"},
      {"Java caused by", "Caused by: java.net.ConnectException: Connection refused (Connection refused)",
       "Caused by: java.net.ConnectException: Connection refused (Connection refused)"},
      {"JSON log", R"({"level":"error","ts":1684237337.56,"msg":"mqtt connect failed","error":"dial tcp: lookup mqtt.vlt.example.com on 127.0.0.53:53: no such host"})",
       "mqtt connect failed dial tcp: lookup <*> on <*>: no such host"},
      {"logfmt", R"(time=2023-05-16T11:42:17Z level=error msg="report failed" err="dial tcp 10.0.0.3:443: connect: connection refused" job=j-00b71c55e0)",
       "report failed dial tcp <*>: connect: connection refused"},
      {"Windows event", "The Corvexa VLT Agent service terminated unexpectedly.  It has done this 3 time(s).  The "
                        "following corrective action will be taken in 60000 milliseconds: Restart the service.",
       "The Corvexa VLT Agent service terminated unexpectedly. It has done this <*> time(s). The following corrective "
       "action will be taken in <*> milliseconds: Restart the service."},
      {"Windows path and account", R"(Access to C:\ProgramData\Corvexa\vlt.db by CORP\backup was denied)",
       "Access to <*> by <*> was denied"},
      {"Chinese", "2023-05-16 11:42:17 错误 备份任务 j-00b71c55e0 失败：无法连接到服务器 10.0.0.1:443",
       "备份任务 <*> 失败：无法连接到服务器 <*>"},
      {"Chinese, digits inside", "[2023-05-16 11:42:17] [错误] 上传文件 /data/财务/报表.xlsx 失败，共3个文件",
       "上传文件 <*> 失败，共<*>个文件"},
      {"nginx", R"(2023/05/16 11:42:17 [error] 4242#0: *915 connect() failed (111: Connection refused) while connecting to upstream, client: 10.1.2.3, request: "GET / HTTP/1.1")",
       "<*>: <*> connect() failed (<*>: Connection refused) while connecting to upstream, client: <*>, request: <*>"},
      {"words stay words", "can't open: i/o error on application/json, don't retry",
       "can't open: i/o error on application/json, don't retry"},
      {"empty message", "2023-05-16 11:42:17.560 [ERROR]", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PatternOf(c.line), c.pattern) << c.name;
}

// A kind's lines, counts, first place and example, across files and days.
TEST(Kinds, MergesFilesInWalkOrder) {
  RunKinds run(true);
  auto file = [](std::vector<std::pair<std::string, int64_t>> lines) {
    FileKinds kinds(true);
    for (const auto& [line, number] : lines) kinds.Add(line, number);
    return kinds;
  };
  const std::string timeout_a = "2023-05-17 02:00:05 [ERROR] dial tcp 10.0.0.1:443: i/o timeout";
  const std::string timeout_b = "2023-05-16 02:00:05 [ERROR] dial tcp 10.0.0.2:443: i/o timeout";
  const std::string disk = "2023-05-16 02:00:06 [ERROR] write /data/x: no space left on device";
  run.Merge(file({{timeout_a, 7}, {timeout_a, 9}}), "logs/2023-05-17/a.log", "2023-05-17");
  run.Merge(file({{disk, 2}, {timeout_b, 4}}), "logs/2023-05-17/b.log", "2023-05-17");
  run.Merge(file({}), "logs/2023-05-16/empty.log", "2023-05-16");
  run.Merge(file({{timeout_b, 1}}), "logs/2023-05-16/a.log", "2023-05-16");
  run.Merge(file({{disk, 3}}), "logs/2023-05-15/a.log", "2023-05-15");
  Unknown unknown = run.Result();
  Unknown want;
  want.lines = 6;
  want.kinds = 2;
  want.dropped = 0;
  want.groups = {
      Kind{"dial tcp <*>: i/o timeout", 4, 2, "2023-05-16", "2023-05-17", {"logs/2023-05-17/a.log", 7}, timeout_a,
           {{"logs/2023-05-17/a.log", 7}, {"logs/2023-05-17/a.log", 9}, {"logs/2023-05-17/b.log", 4},
            {"logs/2023-05-16/a.log", 1}}},
      Kind{"write <*>: no space left on device", 2, 2, "2023-05-15", "2023-05-17", {"logs/2023-05-17/b.log", 2}, disk,
           {{"logs/2023-05-17/b.log", 2}, {"logs/2023-05-15/a.log", 3}}},
  };
  EXPECT_EQ(unknown, want);
}

// Largest first; a tie goes to the kind seen first. Without days, none.
TEST(Kinds, OrdersBySizeThenFirstSeen) {
  Unknown unknown = RunOf({"ERROR alpha broke", "ERROR beta broke down here", "ERROR gamma is gone",
                           "ERROR gamma is gone", "ERROR beta broke down here"});
  ASSERT_EQ(unknown.groups.size(), 3u);
  EXPECT_EQ(unknown.groups[0].pattern, "beta broke down here");
  EXPECT_EQ(unknown.groups[1].pattern, "gamma is gone");
  EXPECT_EQ(unknown.groups[2].pattern, "alpha broke");
  EXPECT_EQ(unknown.groups[0].days_seen, 0);
  EXPECT_EQ(unknown.groups[0].first_day, "");
  EXPECT_EQ(unknown.groups[0].places, std::vector<Place>{}) << "places only where asked for";
}

// The template generalises where the lines of one kind differ.
TEST(Kinds, GeneralisesWhereLinesDiffer) {
  Unknown unknown = RunOf({"invalid user admin from 10.0.0.1 port 22", "invalid user oracle from 10.0.0.9 port 22",
                           "invalid user git from 10.0.0.7 port 2222"});
  ASSERT_EQ(unknown.groups.size(), 1u);
  EXPECT_EQ(unknown.groups[0].pattern, "invalid user <*> from <*> port <*>");
  EXPECT_EQ(unknown.groups[0].example, "invalid user admin from 10.0.0.1 port 22");
}

// Distinct kinds: words of letters only, each its own, so that no two lines
// share a token.
std::string DistinctLine(size_t n) {
  std::string word;
  do {
    word += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return Cat("2023-05-16 11:42:17 [ERROR] k", word, " l", word, " m", word);
}

int64_t LinesOf(const Unknown& unknown) {
  int64_t lines = unknown.dropped;
  for (const Kind& kind : unknown.groups) lines += kind.lines;
  return lines;
}

// Past the cap the least seen kind goes, its lines counted as dropped; the
// counts stay exact, in a file and in the run.
TEST(Kinds, CapDropsTheLeastSeenKindsAndCountsThem) {
  {
    std::vector<std::string> lines(3, "ERROR the big one broke");
    const size_t distinct = kMaxKinds + 5;
    for (size_t n = 0; n < distinct; ++n) lines.push_back(DistinctLine(n));
    Unknown unknown = RunOf(lines);
    EXPECT_EQ(unknown.lines, static_cast<int64_t>(lines.size()));
    EXPECT_EQ(unknown.kinds, static_cast<int64_t>(kMaxKinds));
    // The newest of the least seen goes: the first kMaxKinds - 2 singletons
    // stay, and the last line's kind, which came after the others left.
    EXPECT_EQ(unknown.dropped, 6);
    EXPECT_EQ(LinesOf(unknown), unknown.lines);
    EXPECT_EQ(unknown.groups[0].pattern, "the big one broke");
    EXPECT_EQ(unknown.groups[0].lines, 3);
    EXPECT_EQ(unknown.groups.back().example, lines.back());
  }
  {
    RunKinds run;
    for (size_t part = 0; part < 2; ++part) {
      FileKinds file;
      for (size_t n = 0; n < 6000; ++n) file.Add(DistinctLine(part * 6000 + n), static_cast<int64_t>(n + 1));
      if (part == 1) file.Add(DistinctLine(0), 6001);  // a kind of the first file, seen twice
      run.Merge(std::move(file), Cat("f", std::to_string(part)), "");
    }
    Unknown unknown = run.Result();
    EXPECT_EQ(unknown.lines, 12001);
    EXPECT_EQ(unknown.kinds, static_cast<int64_t>(kMaxKinds));
    // The second file's singletons past the cap go, newest first; its line
    // of the first file's kind joins that kind.
    EXPECT_EQ(unknown.dropped, 2000);
    EXPECT_EQ(LinesOf(unknown), unknown.lines);
    EXPECT_EQ(unknown.groups[0].example, DistinctLine(0));
    EXPECT_EQ(unknown.groups[0].lines, 2);
  }
}

// Places: the first kMaxPlaces lines of a kind in walk order, over files.
TEST(Kinds, KeepsTheFirstPlacesInWalkOrder) {
  RunKinds run(true);
  for (int part = 0; part < 3; ++part) {
    FileKinds file(true);
    for (int64_t n = 1; n <= 600; ++n) file.Add(Cat("ERROR chunk ", std::to_string(n), " lost"), n);
    run.Merge(std::move(file), Cat("f", std::to_string(part)), "");
  }
  Unknown unknown = run.Result();
  ASSERT_EQ(unknown.groups.size(), 1u);
  const Kind& kind = unknown.groups[0];
  EXPECT_EQ(kind.lines, 1800);
  ASSERT_EQ(kind.places.size(), kMaxPlaces);
  EXPECT_EQ(kind.places[0], (Place{"f0", 1}));
  EXPECT_EQ(kind.places[599], (Place{"f0", 600}));
  EXPECT_EQ(kind.places[600], (Place{"f1", 1}));
  EXPECT_EQ(kind.places.back(), (Place{"f1", 400}));
}

// A file's two kinds that join one kind of the run (here: its tree's leaf is
// full, so each joins the most similar there) give their places in line order.
TEST(Kinds, KeepsPlacesInLineOrderWhereAFilesKindsJoinOne) {
  auto words = [](size_t n) {
    std::string text;
    for (char w : {'p', 'q', 'r', 's', 't', 'u'}) {
      text += ' ';
      text += w;
      for (size_t m = n + 1; m > 0; m /= 26) text += static_cast<char>('a' + m % 26);
    }
    return text;
  };
  RunKinds run(true);
  FileKinds first(true);
  for (size_t n = 0; n < 128; ++n) first.Add(Cat("ERROR k l m", words(n)), static_cast<int64_t>(n + 1));
  run.Merge(std::move(first), "a", "");
  FileKinds second(true);
  for (int64_t n = 1; n <= 4; ++n) second.Add(Cat("ERROR k l m", words(n % 2 == 1 ? 1000 : 2000)), n);
  run.Merge(std::move(second), "b", "");
  Unknown unknown = run.Result();
  ASSERT_EQ(unknown.kinds, 128);
  EXPECT_EQ(unknown.groups[0].lines, 5);
  EXPECT_EQ(unknown.groups[0].places,
            (std::vector<Place>{{"a", 1}, {"b", 1}, {"b", 2}, {"b", 3}, {"b", 4}}));
}

// One line repeated: one kind, its count exact, its places capped.
TEST(Kinds, ARepeatedLineIsOneKind) {
  FileKinds file(true);
  const std::string line = "2023-05-16 11:42:17.560 [ERROR] [api] DescribeBackupPlans failed: EOF";
  for (int64_t n = 1; n <= 1000000; ++n) file.Add(line, n);
  EXPECT_EQ(file.lines(), 1000000);
  RunKinds run(true);
  run.Merge(std::move(file), "f", "");
  Unknown unknown = run.Result();
  ASSERT_EQ(unknown.groups.size(), 1u);
  EXPECT_EQ(unknown.groups[0].lines, 1000000);
  EXPECT_EQ(unknown.groups[0].places.size(), kMaxPlaces);
}

// A word of letters only, one per n, so that no mask takes it.
std::string Letters(size_t n) {
  std::string word;
  do {
    word += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return word;
}

// Places are bounded in all, not only per kind: 1,000 kinds of 1,000 lines
// fill most of the budget, and the 100 largest kinds, which come last, get
// what is left of it; kinds past the 100 largest get none.
TEST(Kinds, PlacesAreBoundedInAll) {
  FileKinds file(true);
  int64_t number = 0;
  auto add_kind = [&](size_t kind, int lines) {
    const std::string w = Letters(kind);
    const std::string line = Cat("ERROR ", w, "a ", w, "b ", w, "c ", w, "d");
    for (int i = 0; i < lines; ++i) file.Add(line, ++number);
  };
  for (size_t kind = 0; kind < 1000; ++kind) add_kind(kind, 1000);
  for (size_t kind = 1000; kind < 1000 + kMaxPlacedKinds; ++kind) add_kind(kind, 1001);
  RunKinds run(true);
  run.Merge(std::move(file), "f", "");
  Unknown unknown = run.Result();
  ASSERT_EQ(unknown.groups.size(), 1000 + kMaxPlacedKinds);
  size_t placed = 0;
  for (size_t i = 0; i < unknown.groups.size(); ++i) {
    const Kind& kind = unknown.groups[i];
    if (i < kMaxPlacedKinds) {
      EXPECT_EQ(kind.lines, 1001) << kind.pattern;
    } else {
      EXPECT_TRUE(kind.places.empty()) << kind.pattern;
    }
    placed += kind.places.size();
  }
  EXPECT_EQ(unknown.groups[0].places.size(), kMaxPlaces) << "the first of them still within the budget";
  EXPECT_EQ(placed, kMaxPlacesInAll - 1000 * 1000);
}

// Long lines, invalid UTF-8 and binary bytes: grouped by their first
// kMaxLineBytes, kept as they are.
TEST(Kinds, KeepsAnyBytesAsTheyAre) {
  const std::string binary("ERROR \xff\xfe\x00\x01 broke \xc3(", 18);
  const std::string long_line = Cat("ERROR ", std::string(64 << 10, 'x'));
  const std::string utf8_cut = Cat("ERROR ", std::string(kMaxLineBytes - 7, 'y'), "错");
  Unknown unknown = RunOf({binary, long_line, utf8_cut, long_line});
  ASSERT_EQ(unknown.groups.size(), 3u);
  EXPECT_EQ(unknown.lines, 4);
  EXPECT_EQ(unknown.groups[0].example, long_line.substr(0, kMaxLineBytes));
  EXPECT_EQ(unknown.groups[0].pattern, long_line.substr(6, kMaxLineBytes - 6));
  EXPECT_EQ(unknown.groups[0].lines, 2);
  EXPECT_EQ(unknown.groups[1].example, binary);
  EXPECT_EQ(unknown.groups[1].pattern, std::string("\xff\xfe\x00\x01 broke \xc3(", 12));
  EXPECT_EQ(unknown.groups[2].example, utf8_cut.substr(0, kMaxLineBytes));
  EXPECT_EQ(unknown.groups[2].example.size(), kMaxLineBytes) << "cut inside a rune, its bytes as they are";
}

// The labelled fixture: label, a tab, a line; one line of it per entry.
std::vector<std::pair<std::string, std::string>> LabelledLines() {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/kinds/testdata/labelled_errors.txt", std::ios::binary);
  std::vector<std::pair<std::string, std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return lines;
}

// The fixture's lines in three files, each file's kinds grouped on a thread
// of its own when threads is true.
Unknown RunOfFixture(const std::vector<std::pair<std::string, std::string>>& lines, bool threads) {
  std::vector<FileKinds> files;
  for (int part = 0; part < 3; ++part) files.emplace_back(true);
  auto fill = [&lines, &files](size_t part) {
    for (size_t i = part; i < lines.size(); i += 3) files[part].Add(lines[i].second, static_cast<int64_t>(i + 1));
  };
  if (threads) {
    std::vector<std::thread> workers;
    for (size_t part = 0; part < 3; ++part) workers.emplace_back(fill, part);
    for (std::thread& worker : workers) worker.join();
  } else {
    for (size_t part = 0; part < 3; ++part) fill(part);
  }
  RunKinds run(true);
  for (size_t part = 0; part < 3; ++part) run.Merge(std::move(files[part]), Cat("f", std::to_string(part)), "d");
  return run.Result();
}

// Grouping accuracy as the log-parsing literature counts it: a line is
// grouped right when its kind holds exactly the lines of its label.
TEST(Kinds, GroupsTheLabelledLinesOfOtherSystems) {
  const auto lines = LabelledLines();
  ASSERT_GE(lines.size(), 300u);
  std::map<std::string, std::set<int64_t>> truth;
  for (size_t i = 0; i < lines.size(); ++i) truth[lines[i].first].insert(static_cast<int64_t>(i + 1));
  ASSERT_GE(truth.size(), 15u);
  Unknown unknown = RunOfFixture(lines, false);
  EXPECT_EQ(unknown.lines, static_cast<int64_t>(lines.size()));
  size_t right = 0;
  std::string wrong;
  for (const Kind& kind : unknown.groups) {
    std::set<int64_t> members;
    for (const Place& place : kind.places) members.insert(place.line);
    const std::string& label = lines[static_cast<size_t>(*members.begin() - 1)].first;
    if (members == truth[label]) {
      right += members.size();
    } else {
      wrong += Cat("\n  ", std::to_string(members.size()), " lines, first of ", label, " (",
                   std::to_string(truth[label].size()), "): ", kind.pattern);
    }
  }
  double accuracy = static_cast<double>(right) / static_cast<double>(lines.size());
  RecordProperty("grouping_accuracy", std::to_string(accuracy));
  std::cout << "grouping accuracy " << accuracy << " over " << lines.size() << " lines of " << truth.size()
            << " labels, " << unknown.groups.size() << " kinds" << wrong << "\n";
  EXPECT_GE(accuracy, 0.9);
}

// The same files give the same kinds whichever thread grouped which file.
TEST(Kinds, AreTheSameWhateverThreadGroupedAFile) {
  const auto lines = LabelledLines();
  Unknown alone = RunOfFixture(lines, false);
  EXPECT_EQ(RunOfFixture(lines, true), alone);
  EXPECT_EQ(RunOfFixture(lines, false), alone);
}

}  // namespace
}  // namespace qv::kinds
