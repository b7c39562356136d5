// The check report's words: each text takes the same holes in every language,
// so no translation drops a value or asks for one the report does not give.
#include "output/check_texts.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>

#include "check/recipes.h"
#include "output/check_report.h"
#include "testing/english.h"
#include "testing/loaded_tables.h"

namespace qv {
namespace {

std::multiset<std::string> Holes(std::string_view text) {
  static const RE2 kHole(R"(\{([a-z]+)\})");
  std::multiset<std::string> holes;
  re2::StringPiece rest(text.data(), text.size());
  for (std::string name; RE2::FindAndConsume(&rest, kHole, &name);) holes.insert(name);
  return holes;
}

TEST(CheckTexts, SameHolesInEveryLanguageAndNoChineseInEnglish) {
  const CheckTexts& zh = CheckTextsIn(Language::kZh);
  const CheckTexts& en = CheckTextsIn(Language::kEn);
  const struct {
    const char* name;
    std::string_view zh, en;
    std::multiset<std::string> holes;
  } cases[] = {
      {"located", zh.located, en.located, {"path"}},
      {"day_heading", zh.day_heading, en.day_heading, {"day"}},
      {"network_finding", zh.network_finding, en.network_finding, {"address", "identifier", "solution", "link"}},
      {"network_finding_no_address", zh.network_finding_no_address, en.network_finding_no_address,
       {"identifier", "solution", "link"}},
      {"source_finding", zh.source_finding, en.source_finding, {"identifier", "solution", "link"}},
      {"nothing_found", zh.nothing_found, en.nothing_found, {"path", "link"}},
      {"client_not_running", zh.client_not_running, en.client_not_running, {"link"}},
      {"process_list_incomplete", zh.process_list_incomplete, en.process_list_incomplete, {}},
      {"path_missing", zh.path_missing, en.path_missing, {}},
      {"not_a_directory", zh.not_a_directory, en.not_a_directory, {}},
      {"unsupported_source_type", zh.unsupported_source_type, en.unsupported_source_type, {"type"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Holes(c.zh), c.holes);
    EXPECT_EQ(Holes(c.en), c.holes);
    EXPECT_EQ(testing::ChineseLines(std::string(c.en)), std::vector<std::string>{});
    // A line of the report in one language is a line in the other.
    EXPECT_EQ(testing::LineFeeds(c.zh), testing::LineFeeds(c.en));
  }
}

// Many texts of the catalogue are whole sentences of their own: quoted in an
// English finding, their full stop must not meet a second one.
TEST(CheckTexts, EnglishFindingsEndAQuotedSentenceOnce) {
  for (const check::Recipe& recipe : testing::LoadedCatalogue()) {
    for (const std::string& address : {std::string("https://depot.example.com"), std::string()}) {
      std::string finding = FindingLine({&recipe, address}, Language::kEn, FieldForm::kShown);
      EXPECT_EQ(finding.find(".\"."), std::string::npos) << finding;
      EXPECT_EQ(finding.find(".."), std::string::npos) << finding;
    }
  }
}

}  // namespace
}  // namespace qv
