// The compiled-in catalogue as the report relies on it.
#include "inspect/recipes.h"

#include <gtest/gtest.h>

#include <regex>

#include "endpoints/region_info.h"
#include "util/doc_link.h"

namespace qv::inspect {
namespace {

// Entries 0 to 3 must be network recipes and 4 to 11 source recipes, so inserting one shifts the
// indexes used below.
TEST(Catalogue, TwelveRecipesInDocumentOrder) {
  InitRecipeArray();
  ASSERT_EQ(RecipeArray.size(), 12u);
  const std::regex link(R"(/document_detail/[0-9]{6}\.html)");
  for (size_t k = 0; k < RecipeArray.size(); ++k) {
    const Recipe& r = RecipeArray[k];
    EXPECT_EQ(r.Type, k < 4 ? RecipeType::kNetwork : RecipeType::kSource) << k;
    // rfind with position 0 tests for a prefix. It is an ASSERT because the next line cuts that
    // prefix off, and substr throws on a shorter string.
    ASSERT_EQ(r.DocLink.rfind(kDocSite, 0), 0u) << r.DocLink;
    EXPECT_TRUE(std::regex_match(r.DocLink.substr(kDocSite.size()), link)) << r.DocLink;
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
  // The full stop "。" takes three bytes in UTF-8, hence the 3.
  EXPECT_EQ(RecipeArray[11].Identifier.substr(RecipeArray[11].Identifier.size() - 3), "。");
}

// In turn: broken YAML, an identifier that is not text, a root that is not a sequence, a missing
// type, a type in the wrong case and an unknown type.
TEST(Catalogue, DefectsNameTheDocument) {
  for (const char* bad : {"\n  - identifier: [open\n", "- identifier: {a: b}\n", "a: b\n",
                          "- identifier: x\n", "- identifier: x\n  type: Network\n",
                          "- identifier: x\n  type: other\n"}) {
    try {
      ParseRecipes({"recipe/x.yaml", bad});
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const InternalError& e) {
      // The message must begin with the document's name, so the reader knows which one to mend.
      EXPECT_EQ(std::string(e.what()).rfind("recipe/x.yaml: ", 0), 0u) << e.what();
    }
  }
  // Unknown keys are ignored, and sourcetype, solution and doclink may be absent.
  EXPECT_EQ(ParseRecipes({"r", "\n  - identifier: \"x\"\n    type: source\n    unknown: y\n"})[0].Identifier, "x");
}

}  // namespace
}  // namespace qv::inspect
