// The README and the manual list what this build knows: the supported regions,
// with the endpoint groups their tables leave empty, and every text of the
// catalogue with its remedy. Written by hand, checked here against the tables,
// so that neither can drift; a failure prints the block the document should hold.
// The manual is also read as man shows it, where a wrong escape turns into another sign.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.h"
#include "check/recipes.h"
#include "network/tables.h"
#include "testing/run_qv.h"
#include "util/doc_link.h"

namespace qv {
namespace {

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The groups of region whose tested names are all empty, each with the source
// type that tests it where only one does.
std::vector<std::string> GroupsWithoutEndpoint(const std::string& region) {
  auto none = [&](const network::RegionInfo& table) {
    network::Endpoints names = network::Lookup(table, region);
    return names.Pub.empty() && names.Vpc.empty();
  };
  std::vector<std::string> groups;
  if (none(network::TableOf(network::EndpointGroup::kControlApi))) groups.push_back("control API (`-t vm`)");
  if (none(network::TableOf(network::EndpointGroup::kMessaging))) groups.push_back("messaging (MQTT)");
  if (none(network::TableOf(network::EndpointGroup::kData))) groups.push_back("data");
  if (network::Lookup(network::TableOf(network::EndpointGroup::kDatabaseControl), region).Vpc.empty()) groups.push_back("database control (`-t db`)");
  return groups;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Markdown's `code` as the manual writes it: bold, hyphens as \-.
std::string Roff(std::string text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '`') {
      size_t end = text.find('`', at + 1);
      out += "\\fB" + Roff(text.substr(at + 1, end - at - 1)) + "\\fP";
      at = end;
    } else {
      out += text[at] == '-' ? "\\-" : (text[at] == '\\' ? "\\e" : std::string(1, text[at]));
    }
  }
  return out;
}

std::string DocumentPath(const check::Recipe& recipe) { return recipe.DocLink.substr(DocSite().size()); }

class Documents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Startup(); }

  static void ExpectHolds(const std::string& path, const std::string& block) {
    EXPECT_NE(SourceFile(path).find(block), std::string::npos) << path << " should hold:\n" << block;
  }
};

TEST_F(Documents, ListTheSupportedRegionsAndTheirEmptyGroups) {
  std::string readme = "| Region | Groups without an endpoint in this build's tables |\n|---|---|\n";
  std::string manual;
  for (const auto& [region, names] : network::TableOf(network::EndpointGroup::kData)) {
    std::vector<std::string> groups = GroupsWithoutEndpoint(region);
    readme += "| `" + region + "` | " + (groups.empty() ? "none" : Joined(groups)) + " |\n";
    manual += ".TP\n.B " + Roff(region) + "\n" + (groups.empty() ? "every group has one" : Roff(Joined(groups))) + "\n";
  }
  ExpectHolds("README.md", readme);
  ExpectHolds("man/qv.1", manual);
}

TEST_F(Documents, ListEveryTextOfTheCatalogueWithItsRemedy) {
  std::string readme = "| Text in the client's log | Remedy, as printed | In English | Link |\n|---|---|---|---|\n";
  std::string manual;
  for (const check::Recipe& recipe : check::RecipeArray) {
    readme += "| `" + recipe.Identifier + "` | " + recipe.Solution + " | " + recipe.SolutionEn + " | `" +
              DocumentPath(recipe) + "` |\n";
    // Unfilled: a line of Chinese has no space to break at.
    manual += ".PP\n.nf\n.B \"" + Roff(recipe.Identifier) + "\"\n" + Roff(recipe.Solution) + "\n" +
              Roff(recipe.SolutionEn) + " (" + Roff(DocumentPath(recipe)) + ")\n.fi\n";
  }
  ExpectHolds("README.md", readme);
  ExpectHolds("man/qv.1", manual);
}

// The manual as `man -l` prints it to a pipe, its lines joined: each run of
// white space one space, and a word hyphenated at a line end whole again.
std::string RenderedManual() {
  testing::RunOptions options;
  options.env = {"LC_ALL=C.UTF-8", "MANWIDTH=80"};
  testing::RunResult man = testing::RunCommand({"man", "-l", std::string(QV_SOURCE_DIR) + "/man/qv.1"}, options);
  EXPECT_EQ(man.status, 0) << "man (Debian package man-db) should render the manual: " << man.err;
  const std::string kHyphen = "\u2010";
  std::string joined;
  for (size_t at = 0; at < man.out.size(); ++at) {
    if (man.out.compare(at, kHyphen.size() + 1, kHyphen + "\n") == 0) {
      at = man.out.find_first_not_of(" \n", at + kHyphen.size()) - 1;
    } else if (man.out[at] == ' ' || man.out[at] == '\n') {
      if (!joined.ends_with(' ')) joined += ' ';
    } else {
      joined += man.out[at];
    }
  }
  return joined;
}

TEST_F(Documents, ManualShowsItsElidedExamplesWithAnEllipsis) {
  std::string manual = RenderedManual();
  EXPECT_EQ(manual.find("\u00a9"), std::string::npos) << "a copyright sign in the manual as man shows it";
  for (std::string_view elided : {"\u201c; 2 addresses: https://depot.\u2026, https://vlt.\u2026\u201d",
                                  "\u201c; more than 32 addresses, the first 32: \u2026\u201d"}) {
    EXPECT_NE(manual.find(elided), std::string::npos) << "man should show " << elided;
  }
}

}  // namespace
}  // namespace qv
