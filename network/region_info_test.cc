// Reading an endpoint document: the form it takes and the defects that name it.
#include "network/region_info.h"

#include <gtest/gtest.h>


namespace qv::network {
namespace {

TEST(ParseRegionInfo, ReadsTheDocumentForm) {
  RegionInfo t = ParseRegionInfo({"t", "r1:\n  pub: a.example.com\n  vpc: \n  classic:\n"
                                      "r2:\n  pub:\n  vpc: 192.0.2.1\n  classic:\n  extra: x\n"});
  EXPECT_EQ(Lookup(t, "r1"), (Endpoints{"a.example.com", "", ""}));
  EXPECT_EQ(Lookup(t, "r2"), (Endpoints{"", "192.0.2.1", ""}));
}

TEST(ParseRegionInfo, DefectsNameTheDocument) {
  for (const char* bad : {"r1:\n  pub: [a\n", "- a\n- b\n", "r1: [1, 2]\n", "r1:\n  pub: {a: b}\n"}) {
    try {
      ParseRegionInfo({"endpoints/x.yaml", bad});
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const InternalError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("endpoints/x.yaml: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace qv::network
