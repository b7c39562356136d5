// End to end: a Vectorscan call that fails, or memory that runs out, during the
// check ends the run with one internal-error line and status 2, never quietly
// with findings missing and never with an abort.
#include <gtest/gtest.h>

#include "check/scan_pool.h"
#include "scan/literal_set.h"
#include "testing/log_tree.h"

namespace qv::testing {
namespace {

TEST(ScanFailure, EndsTheRunAsAnInternalError) {
  const struct {
    std::string fault;  // QV_HS_FAULT for qv_hs_fault
    std::string error;
  } cases[] = {
      {"hs_populate_platform:-11", "log scan: hs_populate_platform: HS_ARCH_ERROR"},
      {"hs_alloc_scratch:-2", "log scan: hs_alloc_scratch: HS_NOMEM"},
      {"hs_open_stream:-2", "log scan: hs_open_stream: HS_NOMEM"},
      {"hs_scan_stream:-10", "log scan: hs_scan_stream: HS_SCRATCH_IN_USE"},
      {"hs_scan_stream:-3", "log scan: hs_scan_stream: HS_SCAN_TERMINATED"},
      {"hs_scan_stream:-99", "log scan: hs_scan_stream: status -99"},
      {"hs_close_stream:-13", "log scan: hs_close_stream: HS_UNKNOWN_ERROR"},
      {"hs_scan:-10", "log scan: hs_scan: HS_SCRATCH_IN_USE"},
      {"hs_scan:-99", "log scan: hs_scan: status -99"},
      {"hs_scan_stream:bad_alloc", "out of memory"},
      {"hs_scan:bad_alloc", "out of memory"},
      {"hs_alloc_scratch:bad_alloc", "out of memory"},
  };
  LogTree tree;
  // A file too large for one read is streamed, by a helper thread where there
  // is more than one processor; the small one is scanned as one block.
  std::string streamed;
  while (streamed.size() <= check::kHandOverSize) streamed += kQuietLine;
  tree.File("logs/2023-05-17/big.log", streamed);
  tree.File("logs/2023-05-17/vevirorad.log", kQuietLine + kSkewLine);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    RunOptions options;
    options.cwd = tree.root;
    options.env = {"QV_HS_FAULT=" + c.fault};
    options.timeout_seconds = 20;
    RunResult r = RunCommand({QV_HS_FAULT_BINARY, "-t", "vm", "-l", "logs"}, options);
    EXPECT_EQ(r.out, Located("logs"));
    EXPECT_EQ(r.err, "internal error: " + c.error + "\n");
    EXPECT_EQ(r.status, 2);
  }
  // The seam itself: without a fault the same tree gives its finding.
  RunOptions options;
  options.cwd = tree.root;
  RunResult r = RunCommand({QV_HS_FAULT_BINARY, "-t", "vm", "-l", "logs"}, options);
  EXPECT_EQ(r.out, Located("logs") + Heading("2023-05-17") + SkewFinding());
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace qv::testing
