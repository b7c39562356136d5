// The compiled-in catalogue as the report relies on it.
#include "check/recipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "network/region_info.h"
#include "testing/log_tree.h"
#include "util/doc_link.h"

namespace qv::check {
namespace {

// The twelve first, as they always were; the Linux wordings follow them.
TEST(Catalogue, TwelveRecipesInDocumentOrder) {
  const RecipeList RecipeArray = LoadRecipeArray();
  ASSERT_GE(RecipeArray.size(), 12u);
  const std::regex link(R"(/document_detail/[0-9]{6}\.html)");
  for (size_t k = 0; k < RecipeArray.size(); ++k) {
    const Recipe& r = RecipeArray[k];
    if (k < 12) {
      EXPECT_EQ(r.Type, k < 4 ? RecipeType::kNetwork : RecipeType::kSource) << k;
    }
    ASSERT_EQ(r.DocLink.rfind(DocSite(), 0), 0u) << r.DocLink;
    EXPECT_TRUE(std::regex_match(r.DocLink.substr(DocSite().size()), link)) << r.DocLink;
    EXPECT_FALSE(r.Solution.empty()) << k;
  }
  EXPECT_EQ(RecipeArray[0].Identifier, "i/o timeout");
  EXPECT_EQ(RecipeArray[0].DocLink, DocLink("/document_detail/463116.html"));
  EXPECT_EQ(RecipeArray[4].SourceType, "file");
  EXPECT_EQ(RecipeArray[5].Identifier, "failed to execute query LOCK TABLES FOR BACKUP:");
  EXPECT_EQ(RecipeArray[6].Identifier,
            "The difference between the request time and the current time is too large.");
  EXPECT_EQ(RecipeArray[7].Identifier, "该登录名没有足够的权限");
  EXPECT_EQ(RecipeArray[8].Solution,
            "恢复路径被其他数据库占用了，目前还不支持修改恢复路径。work round：可以先新建个库恢复，"
            "然后再改名字。");
  EXPECT_EQ(RecipeArray[10].Solution, RecipeArray[11].Solution);
  EXPECT_NE(RecipeArray[10].Identifier, RecipeArray[11].Identifier);
  EXPECT_EQ(RecipeArray[11].Identifier.substr(RecipeArray[11].Identifier.size() - 3), "。");
}

// Each text the client writes on Linux, and the Windows wording (its place in
// the catalogue, from 0) whose type, solution and link it shares.
const struct {
  const char* identifier;
  size_t windows;
} kLinuxWordings[] = {
    {"connection refused", 2},
    {"connection reset by peer", 1},
    {"no such host", 3},
    {"server misbehaving", 3},
    {"Temporary failure in name resolution", 3},
    {"no route to host", 0},
    {"network is unreachable", 0},
    {"TLS handshake timeout", 0},
};

TEST(Catalogue, LinuxWordingsFollowWithTheirWindowsCounterpartsRemedy) {
  const RecipeList RecipeArray = LoadRecipeArray();
  ASSERT_EQ(RecipeArray.size(), 12 + std::size(kLinuxWordings));
  for (size_t k = 0; k < std::size(kLinuxWordings); ++k) {
    SCOPED_TRACE(kLinuxWordings[k].identifier);
    const Recipe& linux_wording = RecipeArray[12 + k];
    const Recipe& windows = RecipeArray[kLinuxWordings[k].windows];
    EXPECT_EQ(linux_wording.Identifier, kLinuxWordings[k].identifier);
    EXPECT_EQ(linux_wording.Type, windows.Type);
    EXPECT_EQ(linux_wording.SourceType, windows.SourceType);
    EXPECT_EQ(linux_wording.Solution, windows.Solution);
    EXPECT_EQ(linux_wording.DocLink, windows.DocLink);
    EXPECT_EQ(linux_wording.SolutionEn, windows.SolutionEn);
  }
}

// Every remedy is also written in English (plain ASCII), and one remedy is
// always worded the same way in English.
TEST(Catalogue, EveryRemedyHasOneEnglishWording) {
  const RecipeList RecipeArray = LoadRecipeArray();
  std::map<std::string, std::string> english;
  for (const Recipe& r : RecipeArray) {
    SCOPED_TRACE(r.Identifier);
    EXPECT_FALSE(r.SolutionEn.empty());
    EXPECT_TRUE(std::all_of(r.SolutionEn.begin(), r.SolutionEn.end(),
                            [](char c) { return c >= ' ' && c <= '~'; }))
        << r.SolutionEn;
    EXPECT_EQ(english.try_emplace(r.Solution, r.SolutionEn).first->second, r.SolutionEn);
  }
}

TEST(Catalogue, DefectsNameTheDocument) {
  // The last two: a recipe an English report would have no solution for.
  for (const char* bad : {"\n  - identifier: [open\n", "- identifier: {a: b}\n", "a: b\n",
                          "- identifier: x\n", "- identifier: x\n  type: Network\n",
                          "- identifier: x\n  type: other\n",
                          "\n  - identifier: \"x\"\n    type: source\n    solution_en: [a, b]\n",
                          "\n  - identifier: \"x\"\n    type: source\n    solution: y\n",
                          "\n  - identifier: \"x\"\n    type: source\n    solution_en: \"\"\n    key: x\n",
                          // Keys: missing, empty, not [a-z0-9_]+, or another recipe's.
                          "\n  - identifier: \"x\"\n    type: source\n    solution_en: Do y.\n",
                          "\n  - identifier: \"x\"\n    type: source\n    solution_en: Do y.\n    key: \"\"\n",
                          "\n  - identifier: \"x\"\n    type: source\n    solution_en: Do y.\n    key: Io_timeout\n",
                          "\n  - identifier: \"x\"\n    type: source\n    solution_en: Do y.\n    key: io-timeout\n",
                          "\n  - identifier: \"x\"\n    type: source\n    solution_en: Do y.\n    key: [a]\n",
                          "\n  - identifier: \"x\"\n    type: source\n    solution_en: Do y.\n    key: a\n"
                          "  - identifier: \"y\"\n    type: source\n    solution_en: Do y.\n    key: a\n"}) {
    try {
      ParseRecipes({"recipe/x.yaml", bad});
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const InternalError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("recipe/x.yaml: ", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(ParseRecipes({"r", "\n  - identifier: \"x\"\n    type: source\n    unknown: y\n    solution_en: Do y.\n"
                               "    key: x\n"})[0]
                .Identifier,
            "x");
  RecipeList two = ParseRecipes({"r", "\n  - identifier: \"x\"\n    type: source\n    solution_en: Do y.\n    key: x_9\n"
                                      "  - identifier: \"y\"\n    type: source\n    solution_en: Do z.\n    key: y\n"});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].SolutionEn, "Do y.");
  EXPECT_EQ(two[0].Key, "x_9");
  EXPECT_EQ(two[1].Key, "y");
}

// Log lines as the client writes them on Linux (Go's wordings), each found
// with its remedy and the address from its line.
TEST(Catalogue, FindsTheLinuxWordingsInTheLogs) {
  const std::string firewall = "建议检查防火墙配置及上行带宽";
  const std::string dns = "建议检查DNS或防火墙配置";
  const std::string api = "https://vlt.cn-hangzhou.example.com";
  const std::string depot = "https://depot-cn-hangzhou.vlt.example.com";
  auto finding = [](const std::string& address, const std::string& identifier, const std::string& solution) {
    return "本机到" + address + "的请求异常" + identifier + "，" + solution + "，详情请参考" +
           DocLink("/document_detail/463116.html") + "。\n";
  };
  const struct {
    std::string line;
    std::string findings;
  } cases[] = {
      {"Post \"" + api + "/api/v1/jobs\": dial tcp 203.0.113.9:443: connect: connection refused",
       finding(api, "connection refused", firewall)},
      {"Put \"" + depot + "/vault-735bbe12/chunks/df77a62c\": read tcp 10.0.0.5:51234->203.0.113.10:443: "
       "read: connection reset by peer",
       finding(depot, "connection reset by peer", firewall)},
      {"Post \"" + api + "/api/v1/jobs\": dial tcp: lookup vlt.cn-hangzhou.example.com: no such host",
       finding(api, "no such host", dns)},
      {"Get \"" + api + "/api/v1/token\": dial tcp: lookup vlt.cn-hangzhou.example.com on 127.0.0.53:53: "
       "server misbehaving",
       finding(api, "server misbehaving", dns)},
      {"Post \"" + api + "/api/v1/jobs\": dial tcp: lookup vlt.cn-hangzhou.example.com: "
       "Temporary failure in name resolution",
       finding(api, "Temporary failure in name resolution", dns)},
      {"Put \"" + depot + "/vault-735bbe12/chunks/0f\": dial tcp 203.0.113.10:443: connect: no route to host",
       finding(depot, "no route to host", firewall)},
      {"Put \"" + depot + "/vault-735bbe12/chunks/0f\": dial tcp [2001:db8::10]:443: connect: "
       "network is unreachable",
       finding(depot, "network is unreachable", firewall)},
      {"Post \"" + api + "/api/v1/jobs\": net/http: TLS handshake timeout",
       finding(api, "TLS handshake timeout", firewall)},
      // Both wordings on one line: each is its own problem, in catalogue order.
      {"Put \"" + depot + "/v/c\": retry 3 of 3 failed: wsarecv: An existing connection was forcibly closed "
       "by the remote host; earlier: read: connection reset by peer",
       finding(depot, "An existing connection was forcibly closed by the remote host", firewall) +
           finding(depot, "connection reset by peer", firewall)},
  };
  for (const auto& c : cases) {
    testing::ExpectCheck({c.line.c_str(), {"-t", "vm", "-l", "logs"},
                          [&](const testing::LogTree& t) {
                            t.File("logs/2023-05-17/job.log", "2023-05-17 02:00:15.004 [WARN] [api] " + c.line + "\n");
                          },
                          testing::Located("logs") + testing::Heading("2023-05-17") + c.findings});
  }
}

}  // namespace
}  // namespace qv::check
