// The catalogue compiled for matching: wherever its identifiers fall in a
// file, the scan finds them as plain line-by-line matching does.
#include "check/scanner.h"

#include <random>
#include <span>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "kinds/error_forms.h"
#include "scan/block_scan.h"
#include "scan/stream_scan.h"
#include "scan/testing/scan_lines.h"
#include "testing/loaded_tables.h"
#include "util/error.h"

namespace qv::check {
namespace {

// The catalogue's own identifiers, each at every alignment within the first
// 64 bytes of a block and of a line, alone, twice on a line, beside another
// and cut by chunk ends, then planted by the thousand among log-like bytes:
// Vectorscan chooses its literal matcher by the set, so a catalogue that grows
// or changes must be found wherever its texts fall, by block and by stream
// alike, as plain line-by-line matching finds them.
TEST(MakeScanner, FindsEveryIdentifierOfTheCatalogueAtEveryAlignment) {
  const RecipeList& RecipeArray = testing::LoadedCatalogue();
  Scanner scanner = MakeScanner(RecipeArray);
  std::vector<std::string_view> literals;
  for (const Recipe& recipe : RecipeArray) literals.push_back(recipe.Identifier);
  // The error forms follow in the set; scanned without marking, they are counted as any literal.
  std::vector<std::string_view> all = literals;
  for (std::string_view form : kinds::ErrorLiterals()) all.push_back(form);
  scan::ScanSpace space(scanner.identifiers);
  const std::string neighbour = RecipeArray.front().Identifier;
  for (size_t r = 0; r < literals.size(); ++r) {
    const std::string id(literals[r]);
    for (size_t at = 0; at < 64; ++at) {
      const std::string pad(at, 'x');
      const std::string shapes[] = {
          pad + id,                                          // the whole input, no line end
          pad + id + "\n",                                   // one line
          "head line\n" + pad + id + "\r\n" + "tail " + id,  // a line within lines, CRLF, and again last
          pad + id + " " + id + "\n",                        // twice on one line: one line counted
          pad + neighbour + id + neighbour + "\n",           // against another identifier
      };
      for (const std::string& bytes : shapes) {
        for (scan::LineNumbers numbers : {scan::LineNumbers::kSkip, scan::LineNumbers::kCount}) {
          std::vector<scan::LiteralCount> want = scan::testing::ScanLinesReference(all, bytes, numbers);
          ASSERT_GT(want[r].lines, 0);
          std::span<scan::LiteralCount> block = scan::ScanBlock(scanner.identifiers, space, bytes, numbers);
          ASSERT_EQ(std::vector<scan::LiteralCount>(block.begin(), block.end()), want)
              << "identifier " << r << " after " << at << " bytes, one block: " << bytes;
          for (size_t chunk : {size_t{1}, size_t{7}, at + 1, bytes.size()}) {
            ASSERT_EQ(scan::testing::ScanBytes(scanner.identifiers, bytes, chunk, numbers), want)
                << "identifier " << r << " after " << at << " bytes, chunks of " << chunk << ": " << bytes;
          }
        }
      }
    }
  }

  // Planted at random places in files as big as one read.
  std::mt19937 random(20261215);
  const std::string filler = "2026-12-15 10:00:00 INFO job 42 uploaded chunk 0x1f of 93 \xe6\x97\xa0\r\n";
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    while (bytes.size() < scan::kChunkSize - 512) {
      bytes += filler.substr(0, std::uniform_int_distribution<size_t>(0, filler.size())(random));
      bytes += all[std::uniform_int_distribution<size_t>(0, all.size() - 1)(random)];
      if (random() % 3 == 0) bytes += '\n';
    }
    std::vector<scan::LiteralCount> want = scan::testing::ScanLinesReference(all, bytes, scan::LineNumbers::kCount);
    std::span<scan::LiteralCount> block = scan::ScanBlock(scanner.identifiers, space, bytes, scan::LineNumbers::kCount);
    ASSERT_EQ(std::vector<scan::LiteralCount>(block.begin(), block.end()), want) << "round " << round << ", one block";
    ASSERT_EQ(scan::testing::ScanBytes(scanner.identifiers, bytes, 4093, scan::LineNumbers::kCount), want)
        << "round " << round << ", streamed";
  }
}

// The catalogue is compiled data: an identifier no log line can hold is a
// defect of the build, not a problem that is never found.
TEST(MakeScanner, RefusesIdentifiersNoLineCanHold) {
  for (const char* identifier : {"", "a\nb", "ab\r"}) {
    RecipeList recipes(1);
    recipes[0].Identifier = identifier;
    EXPECT_THROW(MakeScanner(recipes), InternalError) << identifier;
  }
}

}  // namespace
}  // namespace qv::check
