// The chunked scan gives line-by-line results whatever the chunk boundaries,
// line numbers included when it counts them; the one-block scan of the same
// bytes, whole, gives them too.
#include "scan/stream_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan/block_scan.h"
#include "scan/testing/log_literals.h"
#include "scan/testing/scan_lines.h"

namespace qv::scan {
namespace {

using testing::Finding;
using testing::Findings;
using testing::ScanBytes;
using testing::ScanLinesReference;
using Literals = std::vector<std::string_view>;

constexpr LineNumbers kBothWays[] = {LineNumbers::kSkip, LineNumbers::kCount};

// What a scan gives for want when it numbers lines as asked: no numbers when not.
std::vector<Finding> AsNumbered(std::vector<Finding> want, LineNumbers numbers) {
  if (numbers == LineNumbers::kSkip) {
    for (Finding& f : want) f.line = 0;
  }
  return want;
}

std::string Shown(LineNumbers numbers) { return numbers == LineNumbers::kCount ? "numbered" : "unnumbered"; }

// The result of feeding bytes in pieces that end at each of cuts, each a copy
// that is gone once fed.
std::vector<LiteralCount> ScanSplit(const LiteralSet& set, std::string_view bytes,
                                    const std::vector<size_t>& cuts, LineNumbers numbers) {
  ScanSpace space(set);
  StreamScan scan(set, space, numbers);
  size_t at = 0;
  for (size_t cut : cuts) {
    scan.Feed(std::string(bytes.substr(at, cut - at)));
    at = cut;
  }
  scan.Feed(std::string(bytes.substr(at)));
  std::span<LiteralCount> counts = scan.Finish();
  return {counts.begin(), counts.end()};
}

// Literals like the catalogue's: real messages, UTF-8 ones and one ending in a colon among them.
const Literals& Catalogue() { return testing::LogLiterals(); }

std::string Id(size_t number) { return std::string(Catalogue()[number - 1]); }

std::string Lines(size_t n, const std::string& filler) {
  std::string text;
  for (size_t k = 0; k < n; ++k) text += filler + std::to_string(k) + "\n";
  return text;
}

struct ScanCase {
  std::string name;
  std::string bytes;
  std::vector<Finding> want;
};

std::vector<ScanCase> SmallCases() {
  const std::string timeout = "2024-01-01 10:00:00 ERROR post https://x.example.com/a: i/o timeout";
  const std::string clock = "ERROR " + Id(7);
  return {
      {"empty", "", {}},
      {"only line feeds", "\n\n\r\n", {}},
      {"no identifier", Lines(20, "INFO upload part "), {}},
      {"lines 7 and 12",
       Lines(6, "INFO ") + timeout + " (7)\n" + Lines(4, "INFO ") + timeout + " (12)\n" + Lines(3, "INFO "),
       {{1, 2, timeout + " (7)", 7}}},
      {"twice on one line counts once", timeout + " " + timeout + "\nx\n" + timeout + "\n",
       {{1, 2, timeout + " " + timeout, 1}}},
      {"crlf dropped", "a\r\n" + timeout + "\r\nb\r\n", {{1, 1, timeout, 2}}},
      {"only one cr dropped", "a\rb " + timeout + "\r\r\n", {{1, 1, "a\rb " + timeout + "\r", 1}}},
      {"cr without lf kept inside", timeout + "\rtail\n", {{1, 1, timeout + "\rtail", 1}}},
      {"no final line feed", "a\nb\n" + timeout, {{1, 1, timeout, 3}}},
      {"no final line feed after cr", "a\n" + timeout + "\r", {{1, 1, timeout, 2}}},
      {"empty lines are numbered", "\n\r\n\n" + timeout + "\n", {{1, 1, timeout, 4}}},
      {"several recipes on one line, catalogue order", clock + " then " + timeout + "\n",
       {{1, 1, clock + " then " + timeout, 1}, {7, 1, clock + " then " + timeout, 1}}},
      {"different first lines", timeout + "\n" + clock + "\n" + clock + timeout + "\n",
       {{1, 2, timeout, 1}, {7, 2, clock, 2}}},
      {"recipe 6 without its colon", "ERROR failed to execute query LOCK TABLES FOR BACKUP\n", {}},
      {"recipe 6 with its colon", "ERROR " + Id(6) + " Access denied\n",
       {{6, 1, "ERROR " + Id(6) + " Access denied", 1}}},
      {"identifier cut by a line feed", "i/o time\nout\n", {}},
      {"identifier cut by a carriage return", "i/o time\r\nout\n", {}},
      {"utf-8 identifiers", "消息 " + Id(8) + "\n" + Id(11) + Id(12) + "\n",
       {{8, 1, "消息 " + Id(8), 1}, {11, 1, Id(11) + Id(12), 2}, {12, 1, Id(11) + Id(12), 2}}},
      {"every recipe, then lines no number is wanted for",
       [] { std::string t; for (size_t k = 1; k <= 12; ++k) t += Id(k) + "\n"; return t + Id(1) + "\nend\n"; }(),
       [] {
         std::vector<Finding> w;
         for (size_t k = 1; k <= 12; ++k) w.push_back({k, k == 1 ? 2 : 1, Id(k), static_cast<int64_t>(k)});
         return w;
       }()},
  };
}

TEST(StreamScan, SmallInputsUnderEverySplit) {
  LiteralSet set("catalogue", Catalogue());
  ScanSpace block_space(set);  // one for every case: nothing may stay from the one before
  for (const ScanCase& c : SmallCases()) {
    for (LineNumbers numbers : kBothWays) {
      SCOPED_TRACE(c.name + ", " + Shown(numbers));
      std::vector<Finding> want = AsNumbered(c.want, numbers);
      EXPECT_EQ(Findings(ScanLinesReference(Catalogue(), c.bytes, numbers)), want) << "reference";
      EXPECT_EQ(Findings(ScanBlock(set, block_space, c.bytes, numbers)), want) << "one block";
      for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
        ASSERT_EQ(Findings(ScanSplit(set, c.bytes, {cut}, numbers)), want) << "cut at " << cut;
      }
      for (size_t chunk : {0, 1, 2, 3, 7}) {  // 0 must not loop forever
        ASSERT_EQ(Findings(ScanBytes(set, c.bytes, chunk, numbers)), want) << "chunk " << chunk;
      }
    }
  }
}

std::vector<ScanCase> LongLineCases() {
  const std::string timeout = "ERROR i/o timeout";
  const std::string x70k(70000, 'x');
  const std::string head = timeout + std::string(kMaxContent, 'y');  // longer than kept
  const std::string many = Lines(6000, "INFO upload part ");  // over two chunks of lines
  return {
      {"problem after a line over 64 KiB", "INFO " + x70k + "\n" + timeout + "\n", {{1, 1, timeout, 2}}},
      {"problem after a final line over 64 KiB", x70k + "\n" + x70k + timeout,
       {{1, 1, x70k.substr(0, kMaxContent), 2}}},
      {"matching line over 64 KiB is capped", head + "\n" + timeout + "\n", {{1, 2, head.substr(0, kMaxContent), 1}}},
      {"match at the end of a long line", x70k + timeout + "\r\nnext\n", {{1, 1, x70k.substr(0, kMaxContent), 1}}},
      {"65,535 bytes with cr kept whole", std::string(65535 - timeout.size() - 1, 'z') + timeout + "\r\n",
       {{1, 1, std::string(65535 - timeout.size() - 1, 'z') + timeout, 1}}},
      {"65,536 bytes and a cr", std::string(kMaxContent - timeout.size(), 'z') + timeout + "\r\n",
       {{1, 1, std::string(kMaxContent - timeout.size(), 'z') + timeout, 1}}},
      {"65,537 bytes and a cr", std::string(kMaxContent + 1 - timeout.size(), 'z') + timeout + "\r\n",
       {{1, 1, std::string(kMaxContent + 1 - timeout.size(), 'z') + timeout.substr(0, timeout.size() - 1), 1}}},
      {"two problems on one long line", timeout + x70k + Id(7) + x70k + "\n",
       {{1, 1, (timeout + x70k).substr(0, kMaxContent), 1}, {7, 1, (timeout + x70k).substr(0, kMaxContent), 1}}},
      {"first matches chunks apart", many + timeout + "\n" + many + "\n" + Id(7) + "\n" + timeout + "\n",
       {{1, 2, timeout, 6001}, {7, 1, Id(7), 12003}}},
      {"nothing but line feeds before the problem", std::string(100000, '\n') + timeout,
       {{1, 1, timeout, 100001}}},
      {"long matching line after many lines", many + x70k + timeout + "\n" + x70k + Id(7),
       {{1, 1, x70k.substr(0, kMaxContent), 6001}, {7, 1, x70k.substr(0, kMaxContent), 6002}}},
  };
}

TEST(StreamScan, LongLines) {
  LiteralSet set("catalogue", Catalogue());
  ScanSpace block_space(set);
  for (const ScanCase& c : LongLineCases()) {
    for (LineNumbers numbers : kBothWays) {
      SCOPED_TRACE(c.name + ", " + Shown(numbers));
      std::vector<Finding> want = AsNumbered(c.want, numbers);
      EXPECT_EQ(Findings(ScanLinesReference(Catalogue(), c.bytes, numbers)), want) << "reference";
      EXPECT_EQ(Findings(ScanBlock(set, block_space, c.bytes, numbers)), want) << "one block";
      for (size_t chunk : {size_t{1}, size_t{4093}, kChunkSize, kMaxContent + 1, c.bytes.size() + 1}) {
        ASSERT_EQ(Findings(ScanBytes(set, c.bytes, chunk, numbers)), want) << "chunk " << chunk;
      }
    }
  }
}

// Short, overlapping identifiers over a tiny alphabet, so that random bytes hold
// many matches, carriage returns and line feeds next to them.
const Literals& TinyCatalogue() {
  static const Literals literals = {"ab", "ba", "aab", "b\ra", "bbbbbbbb", "\rb"};
  return literals;
}

std::string RandomBytes(std::mt19937& random, size_t size, std::string_view alphabet) {
  std::string bytes(size, ' ');
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (char& c : bytes) c = alphabet[pick(random)];
  return bytes;
}

TEST(StreamScan, SameAsLineByLineOnRandomBytes) {
  LiteralSet set("tiny", TinyCatalogue());
  ScanSpace block_space(set);
  std::mt19937 random(20240101);
  struct Shape {
    size_t size;
    std::string alphabet;
  };
  const Shape shapes[] = {
      {300, "ab\r\n"},          // dense matches, short lines
      {3000, "abbbbbxyz\r\n"},  // longer runs
      {200000, "abxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r"},  // lines over 64 KiB
  };
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 40; ++round) {
      std::string bytes = RandomBytes(random, std::uniform_int_distribution<size_t>(0, shape.size)(random), shape.alphabet);
      if (shape.size > 100000 && !bytes.empty()) {
        std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
        for (int k = 0; k < 3 && !bytes.empty(); ++k) bytes[at(random)] = '\n';
      }
      size_t chunk = std::uniform_int_distribution<size_t>(1, bytes.size() + 1)(random);
      for (LineNumbers numbers : kBothWays) {
        std::vector<Finding> want = Findings(ScanLinesReference(TinyCatalogue(), bytes, numbers));
        ASSERT_EQ(Findings(ScanBytes(set, bytes, chunk, numbers)), want)
            << "size " << bytes.size() << " chunk " << chunk << " round " << round << " " << Shown(numbers);
        ASSERT_EQ(Findings(ScanBlock(set, block_space, bytes, numbers)), want)
            << "size " << bytes.size() << " one block, round " << round << " " << Shown(numbers);
      }
    }
  }
}

// Vectorscan is given only the start of a literal whose own end is common
// text; the scan counts a match once the rest follows, in the same window or
// in the ones after it, however small. Runs of the start with other bytes
// after it, or a line feed, or the stream's end, count nothing.
TEST(StreamScan, ALiteralMatchedByItsStartCountsOnlyWhereItsRestFollows) {
  static const Literals literals = {"qqqqqqqqqaaaa", "zqzqzqzqzaaqa", "aqqqqqqqqqq", "zzzzzzzz\raaa"};
  LiteralSet set("partly matched", literals);
  for (size_t k : {0, 1, 3}) ASSERT_FALSE(set.rests()[k].empty()) << literals[k];
  ScanSpace block_space(set);
  std::mt19937 random(20261218);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = RandomBytes(random, std::uniform_int_distribution<size_t>(0, 3000)(random), "qqqqzzaaa\r\n");
    // Whole literals too, so that some rests do follow, two to a line among them.
    std::uniform_int_distribution<size_t> pick(0, literals.size() - 1);
    for (int k = 0; k < 6; ++k) {
      size_t at = std::uniform_int_distribution<size_t>(0, bytes.size())(random);
      std::string whole(literals[pick(random)]);
      if (k % 2 == 0) whole += std::string(literals[pick(random)]);
      bytes.insert(at, whole);
    }
    size_t chunk = std::uniform_int_distribution<size_t>(1, round % 2 == 0 ? 16 : bytes.size() + 1)(random);
    for (LineNumbers numbers : kBothWays) {
      std::vector<Finding> want = Findings(ScanLinesReference(literals, bytes, numbers));
      ASSERT_EQ(Findings(ScanBytes(set, bytes, chunk, numbers)), want)
          << "size " << bytes.size() << " chunk " << chunk << " round " << round << " " << Shown(numbers);
      ASSERT_EQ(Findings(ScanBlock(set, block_space, bytes, numbers)), want)
          << "size " << bytes.size() << " one block, round " << round << " " << Shown(numbers);
    }
  }
}

// Asked for every line of some literals, the scan hands over each line holding
// one as line-by-line matching gives them, lines of the others not at all, and
// counts as it does without being asked.
TEST(StreamScan, EveryLineOfChosenLiterals) {
  using testing::EveryLineReference;
  using testing::ScanBytesEveryLine;
  LiteralSet set("catalogue", Catalogue());
  std::vector<bool> chosen(Catalogue().size());
  for (size_t k = 0; k < chosen.size(); ++k) chosen[k] = k == 0 || k % 2 == 1;  // "i/o timeout", not recipe 7
  std::vector<ScanCase> cases = SmallCases();
  for (ScanCase& c : LongLineCases()) cases.push_back(std::move(c));
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::EveryLineLists want = EveryLineReference(Catalogue(), c.bytes, chosen);
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4093}, kChunkSize, kMaxContent + 1, c.bytes.size() + 1}) {
      auto scanned = ScanBytesEveryLine(set, c.bytes, chunk, LineNumbers::kCount, chosen);
      ASSERT_EQ(Findings(scanned.counts), c.want) << "chunk " << chunk;
      ASSERT_EQ(scanned.lines, want) << "chunk " << chunk;
    }
    auto whole = testing::ScanBlockEveryLine(set, c.bytes, LineNumbers::kCount, chosen);
    ASSERT_EQ(Findings(whole.counts), c.want) << "one block";
    ASSERT_EQ(whole.lines, want) << "one block";
  }

  LiteralSet tiny("tiny", TinyCatalogue());
  const std::vector<bool> every_other = {true, false, true, true, false, true};
  std::mt19937 random(20240102);
  for (int round = 0; round < 60; ++round) {
    std::string bytes = RandomBytes(random, std::uniform_int_distribution<size_t>(0, 2000)(random), "abbx\r\n");
    size_t chunk = std::uniform_int_distribution<size_t>(1, bytes.size() + 1)(random);
    auto scanned = ScanBytesEveryLine(tiny, bytes, chunk, LineNumbers::kSkip, every_other);
    ASSERT_EQ(Findings(scanned.counts), Findings(ScanLinesReference(TinyCatalogue(), bytes, LineNumbers::kSkip)))
        << "round " << round << " chunk " << chunk;
    ASSERT_EQ(scanned.lines, EveryLineReference(TinyCatalogue(), bytes, every_other))
        << "round " << round << " chunk " << chunk;
    ASSERT_EQ(testing::ScanBlockEveryLine(tiny, bytes, LineNumbers::kSkip, every_other).lines, scanned.lines)
        << "round " << round << " one block";
  }
}

// Literals that mark lines follow the others in a set; a line holding one is
// handed over once, with its number, however many it holds, unless it holds
// one of the others too: as line-by-line matching gives them, whatever the
// chunks, by block as by stream, and with the others counted and their every
// line handed over as without marking.
TEST(StreamScan, MarkedLinesOncePerLineUnlessAnotherLiteralIsOnThem) {
  using testing::MarkedReference;
  using testing::ScanMarked;
  Literals literals = Catalogue();
  const size_t marks_from = literals.size();
  // "failed to" is in the 6th literal too; "\"level\":\"error\"" is matched by its start.
  for (std::string_view form : {"ERROR", "failed to", "错误", "panic:", "\"level\":\"error\""}) literals.push_back(form);
  LiteralSet set("marked", literals);
  std::vector<bool> chosen(marks_from);
  chosen[0] = true;
  const std::string x70k(70000, 'x');
  const std::string many = Lines(6000, "INFO upload part ");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"none", Lines(30, "INFO ")},
      {"one form", "a\n2024 ERROR boom\nb\n"},
      {"several forms on one line", "2024 ERROR panic: failed to ERROR 错误\nnext ERROR\n"},
      {"known: an identifier after the form", "ERROR post: " + Id(1) + "\nERROR other\n"},
      {"known: an identifier before the form", Id(7) + " ERROR\nERROR other\n"},
      {"known: a form inside an identifier", "x " + Id(6) + " Error 1227\nfailed to open\n"},
      {"lines apart", many + "ERROR a\n" + many + "{\"level\":\"error\",\"msg\":\"b\"}\n" + many + "panic: c"},
      {"crlf and a last line without a line feed", "ERROR a\r\nb\r\nfailed to c"},
      {"a line over 64 KiB, capped", "ERROR " + x70k + "\nERROR after\n"},
      {"a form at the end of a long line", x70k + "ERROR\r\n" + x70k + Id(1) + " ERROR\n错误"},
      {"an identifier far after the form", "ERROR " + x70k + Id(7) + "\nERROR " + x70k + "\n"},
      {"binary bytes", std::string("\0\xff\xfe ERROR \0\n\x80\x81panic:\0", 22)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    for (LineNumbers numbers : kBothWays) {
      std::vector<testing::MarkedLine> want = MarkedReference(literals, bytes, marks_from, numbers);
      ASSERT_EQ(want.empty(), name == "none");
      Literals ids(literals.begin(), literals.begin() + static_cast<ptrdiff_t>(marks_from));
      std::vector<Finding> counted = Findings(ScanLinesReference(ids, bytes, numbers));
      testing::EveryLineLists every = testing::EveryLineReference(ids, bytes, chosen);
      every.resize(literals.size());
      for (size_t chunk : {size_t{0}, size_t{1}, size_t{5}, size_t{4093}, kChunkSize, bytes.size() + 1}) {
        testing::ScanWithLines scanned;
        ASSERT_EQ(ScanMarked(set, bytes, chunk, numbers, marks_from, chosen, &scanned), want)
            << "chunk " << chunk << " " << Shown(numbers);
        ASSERT_EQ(Findings(scanned.counts), counted) << "chunk " << chunk << " " << Shown(numbers);
        ASSERT_EQ(scanned.lines, every) << "chunk " << chunk << " " << Shown(numbers);
      }
    }
  }

  // Dense: marking and other literals, some matched by their start, crowd
  // short lines and run across chunks of any size.
  static const Literals tiny = {"ab", "qqqqqqqqqaaaa", "ba", "bb", "zqzqzqzqzaaqa"};
  LiteralSet tiny_set("tiny marked", tiny);
  std::mt19937 random(20240103);
  for (int round = 0; round < 200; ++round) {
    std::string bytes = RandomBytes(random, std::uniform_int_distribution<size_t>(0, 3000)(random), "aabbqzzx\r\n\n");
    for (int k = 0; k < 4; ++k) {
      bytes.insert(std::uniform_int_distribution<size_t>(0, bytes.size())(random), std::string(tiny[1 + 3 * (k % 2)]));
    }
    size_t chunk = std::uniform_int_distribution<size_t>(1, round % 2 == 0 ? 16 : bytes.size() + 1)(random);
    for (LineNumbers numbers : kBothWays) {
      std::vector<testing::MarkedLine> want = MarkedReference(tiny, bytes, 2, numbers);
      ASSERT_EQ(ScanMarked(tiny_set, bytes, chunk, numbers, 2), want)
          << "round " << round << " chunk " << chunk << " " << Shown(numbers);
      ASSERT_EQ(ScanMarked(tiny_set, bytes, 0, numbers, 2), want) << "round " << round << " one block";
    }
  }
}

// One space serves scan after scan, a block or a stream, as the walk reuses it:
// nothing a scan leaves in it (the head of an open line, a line pending, a
// count, the line count so far), not even a stream left unfinished, shows in the next.
TEST(StreamScan, OneSpaceScanAfterScan) {
  LiteralSet set("catalogue", Catalogue());
  const std::vector<bool> chosen(Catalogue().size(), true);
  const std::string timeout = "ERROR i/o timeout";
  const std::string texts[] = {
      "x\n" + std::string(100, 'y'),                 // ends on a line still open
      timeout + " first\nz\n" + timeout + "\n",      // found on the first line, where the last one may have been
      "a\nb\n" + timeout + " last, no line feed",  // found on a last line that stays open to the end
  };
  enum class Way { kBlock, kStream, kUnfinished };
  const struct {
    Way way;
    size_t chunk;
  } ways[] = {{Way::kBlock, 0}, {Way::kStream, 1}, {Way::kStream, 7}, {Way::kUnfinished, 5}};
  ScanSpace space(set);
  testing::EveryLineLists lines;
  EveryLine every{chosen, [&](size_t literal, std::string_view line) { lines[literal].emplace_back(line); }};
  auto scan = [&](const std::string& text, const auto& how) -> std::vector<LiteralCount> {
    lines.assign(Catalogue().size(), {});
    if (how.way == Way::kBlock) {
      std::span<LiteralCount> counts = ScanBlock(set, space, text, LineNumbers::kCount, &every);
      return {counts.begin(), counts.end()};
    }
    StreamScan stream(set, space, LineNumbers::kCount, &every);
    size_t end = how.way == Way::kUnfinished ? text.size() / 2 : text.size();
    for (size_t at = 0; at < end; at += how.chunk) {
      stream.Feed(std::string(text.substr(at, std::min(how.chunk, end - at))));
    }
    if (how.way == Way::kUnfinished) return {};
    std::span<LiteralCount> counts = stream.Finish();
    return {counts.begin(), counts.end()};
  };
  for (const std::string& before : texts) {
    for (const auto& before_way : ways) {
      for (const std::string& text : texts) {
        for (const auto& way : ways) {
          if (way.way == Way::kUnfinished) continue;
          scan(before, before_way);
          std::vector<LiteralCount> counts = scan(text, way);
          SCOPED_TRACE("after \"" + before + "\" by way " + std::to_string(static_cast<int>(before_way.way)) +
                       ", chunk " + std::to_string(before_way.chunk) + ": \"" + text + "\" by way " +
                       std::to_string(static_cast<int>(way.way)) + ", chunk " + std::to_string(way.chunk));
          ASSERT_EQ(Findings(counts), Findings(ScanLinesReference(Catalogue(), text, LineNumbers::kCount)));
          ASSERT_EQ(lines, testing::EveryLineReference(Catalogue(), text, chosen));
        }
      }
    }
  }
}

TEST(StreamScan, LiteralsNoLineCanHoldAndTheEmptySet) {
  for (const char* literal : {"", "a\nb", "ab\r"}) EXPECT_FALSE(IsScannableLiteral(literal)) << literal;
  for (const char* literal : {"a", "a\rb", "\ra"}) EXPECT_TRUE(IsScannableLiteral(literal)) << literal;
  LiteralSet none("none", {});
  EXPECT_TRUE(ScanBytes(none, "anything\n", 4, LineNumbers::kCount).empty());
  ScanSpace space(none);
  EXPECT_TRUE(ScanBlock(none, space, "anything\n", LineNumbers::kCount).empty());
}

}  // namespace
}  // namespace qv::scan
