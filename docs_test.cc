// The README and the manual list what this build knows: the supported regions,
// with the endpoint groups their tables leave empty, and every text of the
// catalogue with its remedy. Written by hand, checked here against the tables,
// so that neither can drift; a failure prints the block the document should hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "check/recipes.h"
#include "network/tables.h"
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
  if (none(network::TableOf(network::EndpointGroup::kMessaging))) groups.push_back("control messaging");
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

std::string DocumentPath(const check::Recipe& recipe) { return recipe.DocLink.substr(kDocSite.size()); }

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

}  // namespace
}  // namespace qv
