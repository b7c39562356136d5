// The user guide and the manual list what this build knows: the supported
// regions, with the endpoint groups their tables leave empty, every text of the
// catalogue with its remedy, the notes qv prints and the check's outcomes; and
// CONTRIBUTING names every source file of the tree. Written by hand, checked
// here against the tables, qv and the tree, so that none can drift; a failure
// prints what the document should hold. The manual is also read as man shows
// it, where a wrong escape turns into another sign.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check/recipes.h"
#include "network/tables.h"
#include "output/machine_words.h"
#include "output/report_writer.h"
#include "testing/loaded_tables.h"
#include "testing/log_tree.h"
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
  if (none(network::TableOf(testing::LoadedEndpointTables(), network::EndpointGroup::kControlApi))) groups.push_back("control API (`-t vm`)");
  if (none(network::TableOf(testing::LoadedEndpointTables(), network::EndpointGroup::kMessaging))) groups.push_back("messaging (MQTT)");
  if (none(network::TableOf(testing::LoadedEndpointTables(), network::EndpointGroup::kData))) groups.push_back("data");
  if (network::Lookup(network::TableOf(testing::LoadedEndpointTables(), network::EndpointGroup::kDatabaseControl), region).Vpc.empty()) groups.push_back("database control (`-t db`)");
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
  static void ExpectHolds(const std::string& path, const std::string& block) {
    EXPECT_NE(SourceFile(path).find(block), std::string::npos) << path << " should hold:\n" << block;
  }
};

TEST_F(Documents, ListTheSupportedRegionsAndTheirEmptyGroups) {
  std::string readme = "| Region | Groups without an endpoint in this build's tables |\n|---|---|\n";
  std::string manual;
  for (const auto& [region, names] : network::TableOf(testing::LoadedEndpointTables(), network::EndpointGroup::kData)) {
    std::vector<std::string> groups = GroupsWithoutEndpoint(region);
    readme += "| `" + region + "` | " + (groups.empty() ? "none" : Joined(groups)) + " |\n";
    manual += ".TP\n.B " + Roff(region) + "\n" + (groups.empty() ? "every group has one" : Roff(Joined(groups))) + "\n";
  }
  ExpectHolds("doc/guide.md", readme);
  ExpectHolds("man/qv.1", manual);
}

TEST_F(Documents, ListEveryTextOfTheCatalogueWithItsRemedy) {
  std::string readme = "| Text in the client's log | Remedy, as printed | In English | Link |\n|---|---|---|---|\n";
  std::string manual;
  for (const check::Recipe& recipe : testing::LoadedCatalogue()) {
    readme += "| `" + recipe.Identifier + "` | " + recipe.Solution + " | " + recipe.SolutionEn + " | `" +
              DocumentPath(recipe) + "` |\n";
    // Unfilled: a line of Chinese has no space to break at.
    manual += ".PP\n.nf\n.B \"" + Roff(recipe.Identifier) + "\"\n" + Roff(recipe.Solution) + "\n" +
              Roff(recipe.SolutionEn) + " (" + Roff(DocumentPath(recipe)) + ")\n.fi\n";
  }
  ExpectHolds("doc/guide.md", readme);
  ExpectHolds("man/qv.1", manual);
}

// The first column of a markdown table's rows, each cell's `code`, in the part
// of text from the heading to the next heading of its level.
std::vector<std::string> FirstColumn(const std::string& text, const std::string& heading) {
  std::vector<std::string> cells;
  size_t at = text.find("\n" + heading + "\n");
  if (at == std::string::npos) return cells;
  const std::string level = heading.substr(0, heading.find(' ') + 1);
  size_t end = text.find("\n" + level, at + heading.size() + 2);
  std::istringstream lines(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("| `")) continue;
    size_t close = line.find('`', 3);
    if (close != std::string::npos) cells.push_back(line.substr(3, close - 3));
  }
  return cells;
}

// A run's notes are named by their kind in the metrics; the guide's table has
// one row per kind, in the order qv has them, and the metrics table lists them alike.
TEST_F(Documents, ListEveryKindOfNote) {
  std::vector<std::string> kinds;
  std::string words;
  for (NoteKind kind : kNoteKinds) {
    kinds.emplace_back(NoteKindName(kind));
    words += (words.empty() ? "`" : ", `") + kinds.back() + "`";
  }
  EXPECT_EQ(FirstColumn(SourceFile("doc/guide.md"), "## Notes on standard error"), kinds)
      << "doc/guide.md's table of notes should have a row for each kind, in this order";
  ExpectHolds("doc/guide.md", "each kind of note on standard error: " + words + " |");
}

// The lines the guide shows for the notes that a run on a plain tree gives are
// the lines qv prints.
TEST_F(Documents, ShowTheNotesAsQvPrintsThem) {
  const std::string examples = std::string(QV_SOURCE_DIR) + "/examples/logs";
  testing::LogTree tree;
  tree.File("logs/2023-05-16/job.log", "quiet\n");
  tree.Dir("elsewhere");
  tree.Link("logs/2023-05-17", "../elsewhere");
  testing::RunOptions in_tree;
  in_tree.cwd = tree.root;
  testing::RunOptions in_source;
  in_source.cwd = QV_SOURCE_DIR;
  struct Case {
    std::vector<std::string> args;
    testing::RunOptions options;
  };
  for (const Case& c : std::vector<Case>{
           {{"-t", "vm", "-l", examples, "network"}, {}},
           {{"-a", "netwrok"}, {}},
           {{"-t", "vm", "-l", "logs"}, in_tree},
           {{"-t", "vm", "-l", "examples/logs/2023-05-17"}, in_source},
       }) {
    testing::RunResult r = testing::RunQv(c.args, c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.err.starts_with("qv: ") && r.err.ends_with("\n") && r.err.find('\n') == r.err.size() - 1)
        << "one note expected, got: " << r.err;
    ExpectHolds("doc/guide.md", "`" + r.err.substr(0, r.err.size() - 1) + "`");
  }
}

// Text as a reader sees it: each run of spaces and line feeds one space.
std::string Flowed(const std::string& text) {
  std::string flowed;
  for (char c : text) {
    if (c != ' ' && c != '\n') {
      flowed += c;
    } else if (!flowed.ends_with(' ')) {
      flowed += ' ';
    }
  }
  return flowed;
}

TEST_F(Documents, ListEveryOutcomeOfTheCheck) {
  std::string words;
  for (check::CheckOutcome outcome : kCheckOutcomes) words += (words.empty() ? "`" : ", `") + std::string(OutcomeName(outcome)) + "`";
  const std::string list = "`outcome` (" + words + ")";
  EXPECT_NE(Flowed(SourceFile("doc/guide.md")).find(list), std::string::npos) << "doc/guide.md should hold " << list;
}

// Source files as the layout names them: relative to the top, outside hidden
// folders and build trees (a folder holding CMakeCache.txt, or named build*).
std::set<std::string> SourceFilesOfTheTree() {
  namespace fs = std::filesystem;
  std::set<std::string> files;
  const fs::path top(QV_SOURCE_DIR);
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name.starts_with(".") || name.starts_with("build") || fs::exists(it->path() / "CMakeCache.txt")) {
        it.disable_recursion_pending();
      }
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (it->is_regular_file() && (ext == ".cc" || ext == ".h" || ext == ".inc")) {
      files.insert(fs::relative(it->path(), top).string());
    }
  }
  return files;
}

TEST_F(Documents, LayoutNamesEverySourceFileOfTheTree) {
  std::set<std::string> on_disk = SourceFilesOfTheTree();
  ASSERT_TRUE(on_disk.contains("docs_test.cc")) << "the tree should be found at " << QV_SOURCE_DIR;
  std::set<std::string> listed;
  for (const std::string& cell : FirstColumn(SourceFile("CONTRIBUTING.md"), "## Source files")) {
    if (cell.ends_with(".cc") || cell.ends_with(".h") || cell.ends_with(".inc")) {
      EXPECT_TRUE(listed.insert(cell).second) << "CONTRIBUTING.md names " << cell << " twice";
    }
  }
  for (const std::string& file : on_disk) {
    EXPECT_TRUE(listed.contains(file)) << "CONTRIBUTING.md's Source files should have a line for " << file;
  }
  for (const std::string& file : listed) {
    EXPECT_TRUE(on_disk.contains(file)) << "CONTRIBUTING.md's Source files names " << file << ", which does not exist";
  }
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
