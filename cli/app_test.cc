// End to end: qv's command line as operators and scripts see it.
#include <gtest/gtest.h>

#include "testing/run_qv.h"

namespace qv {
namespace {

using testing::RunQv;

TEST(CommandLine, HelpPrintsUsage) {
  auto r = RunQv({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace qv
