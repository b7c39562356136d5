// The bash completion the build generates: it offers exactly qv's declared
// options and supported regions, and reads the words as qv's parser does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "network/tables.h"
#include "cli/options.h"
#include "testing/run_qv.h"

namespace qv {
namespace {

using testing::RunCommand;

// Calls the completion function as bash does: words as bash splits them ("-r=x"
// is "-r", "=", "x"), the last one being completed, cut at "=" for $2.
std::vector<std::string> Complete(const std::vector<std::string>& words) {
  const std::string script =
      "source \"$0\"\n"
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); cur=${!#}; [[ $cur == = ]] && cur=\n"
      "_qv qv \"$cur\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  std::vector<std::string> argv = {"bash", "-c", script, QV_COMPLETION_SCRIPT};
  argv.insert(argv.end(), words.begin(), words.end());
  auto r = RunCommand(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) offered.push_back(line);
  }
  std::sort(offered.begin(), offered.end());
  return offered;
}

std::vector<std::string> DeclaredOptions() {
  std::vector<std::string> names;
  for (const Flag& flag : DeclareOptions().flags) names.push_back("-" + flag.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> RegionsStartingWith(const std::string& prefix) {
  const network::EndpointTables tables = network::LoadEndpointTables();
  std::vector<std::string> regions;
  for (const auto& [region, endpoints] : network::TableOf(tables, network::EndpointGroup::kData)) {
    if (region.starts_with(prefix)) regions.push_back(region);
  }
  return regions;
}

TEST(Completion, OffersDeclaredOptionsAndSupportedRegions) {
  const std::vector<std::string> none;
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {{"qv", ""}, DeclaredOptions()},
      {{"qv", "-"}, DeclaredOptions()},
      {{"qv", "-r", ""}, RegionsStartingWith("")},
      {{"qv", "--r", "cn-h"}, RegionsStartingWith("cn-h")},
      {{"qv", "-r", "="}, RegionsStartingWith("")},
      {{"qv", "-r", "=", "eu-"}, RegionsStartingWith("eu-")},
      {{"qv", "-r", "nowhere"}, none},
      {{"qv", "-a", ""}, {"bundle", "check", "diagnose", "network"}},
      {{"qv", "-t", "v"}, {"vm"}},
      {{"qv", "-t", "=", ""}, {"db", "file", "vm"}},
      {{"qv", "-lang", ""}, {"en", "zh"}},
      {{"qv", "--lang", "=", "e"}, {"en"}},
      {{"qv", "-lang", "-r", ""}, DeclaredOptions()},  // -r was the language
      {{"qv", "-metrics", "-r", ""}, DeclaredOptions()},  // -r was the file
      {{"qv", "-o", "-r", ""}, DeclaredOptions()},        // -r was the archive
      // Free-text values: nothing to offer, least of all for the secret.
      {{"qv", "-s", ""}, none},
      {{"qv", "-b", ""}, none},
      // Words already read as qv reads them.
      {{"qv", "-a", "network", "-r", "cn-sh"}, RegionsStartingWith("cn-sh")},
      {{"qv", "-a", "=", "network", "-r", ""}, RegionsStartingWith("")},
      {{"qv", "-h", "-"}, DeclaredOptions()},
      {{"qv", "-v", "-r", ""}, RegionsStartingWith("")},  // -v takes no value
      {{"qv", "-i", "-r", ""}, DeclaredOptions()},  // -r was the key id
      {{"qv", "-r", "-a", ""}, DeclaredOptions()},  // -a was the region
      {{"qv", "network", "-r", ""}, none},          // options ended at "network"
      {{"qv", "--", "-"}, none},
      {{"qv", "-", "-"}, none},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += "[" + word + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(Complete(c.words), c.offered);
  }
}

TEST(Completion, LogLocationOffersDirectoriesOnly) {
  namespace fs = std::filesystem;
  std::string dir = testing::MakeTempDir();
  fs::create_directory(dir + "/logs");
  fs::create_directory(dir + "/logs-old");
  testing::WriteFile(dir + "/logs.txt", "");
  EXPECT_EQ(Complete({"qv", "-l", dir + "/lo"}),
            (std::vector<std::string>{dir + "/logs", dir + "/logs-old"}));
  EXPECT_EQ(Complete({"qv", "-t", "vm", "-l", "=", dir + "/logs-"}),
            (std::vector<std::string>{dir + "/logs-old"}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv
