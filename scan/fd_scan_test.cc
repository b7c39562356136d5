// The scan of an open file: one block when it fits in one read, a stream when
// not, the same counts either way; read to its end whatever size it had when
// it was opened, and a read that fails told apart from the end.
#include "scan/fd_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scan/testing/scan_lines.h"
#include "testing/failing_file.h"
#include "testing/run_qv.h"
#include "util/unique_fd.h"

namespace qv::scan {
namespace {

using testing::Finding;
using testing::Findings;

// A file's size as the scan was told it, against what it holds when read.
TEST(ScanFd, ReadsToTheEndWhateverSizeItWasTold) {
  const std::vector<std::string_view> literals = {"i/o timeout", "无法覆盖文件"};
  const LiteralSet set("two identifiers", literals);
  ScanSpace space(set);  // one for every case, as the walk has
  const std::string quiet = "INFO nothing to see here\n";
  auto filled = [&](size_t size, const std::string& tail) {
    std::string text;
    while (text.size() + quiet.size() + tail.size() <= size) text += quiet;
    text += std::string(size - text.size() - tail.size(), 'x') + tail;
    return text;
  };
  const struct {
    std::string title, content;
  } files[] = {
      {"empty", ""},
      {"one line, no line feed", "i/o timeout"},
      {"a few lines", "x\ni/o timeout 1\n无法覆盖文件\r\ni/o timeout 2\n"},
      {"one byte short of a read", filled(kChunkSize - 1, "\ni/o timeout at the end\n")},
      {"exactly one read", filled(kChunkSize, "\ni/o timeout at the end\n")},
      {"one byte more than a read: the last line crosses", filled(kChunkSize + 1, "\n无法覆盖文件 crosses\n")},
      {"a finding in the second read only", filled(3 * kChunkSize + 17, "\n无法覆盖文件 late\ni/o timeout\n")},
      // Line feeds are counted many to a byte-wide lane before the lanes are summed.
      {"nothing but line feeds for three reads, then a finding", std::string(3 * kChunkSize + 5, '\n') + "i/o timeout\n"},
  };
  const std::string dir = qv::testing::MakeTempDir();
  const std::string path = dir + "/log";
  for (const auto& file : files) {
    qv::testing::WriteFile(path, file.content);
    const uint64_t size = file.content.size();
    const struct {
      std::string said;
      uint64_t size;
    } told[] = {{"its size", size},
                {"a byte less: it grew since", size - (size > 0)},
                {"a byte more: it shrank since", size + 1},
                {"empty", 0},
                {"unknown", kUnknownSize}};
    for (const auto& t : told) {
      for (LineNumbers numbers : {LineNumbers::kSkip, LineNumbers::kCount}) {
        SCOPED_TRACE(file.title + ", told " + t.said + (numbers == LineNumbers::kCount ? ", numbered" : ""));
        UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        FdScan scanned = ScanFd(set, space, fd.get(), numbers, t.size);
        EXPECT_EQ(Findings(scanned.counts), Findings(testing::ScanLinesReference(literals, file.content, numbers)));
        EXPECT_EQ(scanned.read_error, 0);
      }
    }
  }
  unlink(path.c_str());
  rmdir(dir.c_str());
}

// A read that fails ends the scan there: what came before it stands, and the
// failure is told apart from the end of the stream.
TEST(ScanFd, AReadThatFailsEndsTheScanAndIsTold) {
  const LiteralSet set("test literals", {"alpha", "beta"});
  ScanSpace space(set);
  const std::string dir = qv::testing::MakeTempDir();
  qv::testing::WriteFile(dir + "/whole", "alpha 1\nbeta 2\n");
  qv::testing::FailingFile failing("x\nalpha 2\n");
  const struct {
    std::string title, path;
    std::vector<Finding> want;
    int read_error;
    bool stat_size = false;  // scanned with the size stat gives, as the walk does, not as of unknown size
  } cases[] = {
      {"a file read to its end", dir + "/whole", {{1, 1, "alpha 1", 0}, {2, 1, "beta 2", 0}}, 0},
      {"a file read to its end, its size known", dir + "/whole", {{1, 1, "alpha 1", 0}, {2, 1, "beta 2", 0}}, 0, true},
      {"a file that fails after its first bytes", failing.Path(), {{1, 1, "alpha 2", 0}}, EIO},
      {"a file that fails after its first bytes, which stats larger", failing.Path(), {{1, 1, "alpha 2", 0}}, EIO,
       true},
      {"a file that fails at its first byte: memory not mapped", "/proc/self/mem", {}, EIO},
      {"memory not mapped, which stats empty", "/proc/self/mem", {}, EIO, true},
      {"a directory", dir, {}, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.path == failing.Path() && !failing.Unavailable().empty()) continue;
    UniqueFd fd(open(c.path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd) << c.path;
    struct stat info {};
    ASSERT_EQ(fstat(fd.get(), &info), 0);
    FdScan scanned = ScanFd(set, space, fd.get(), LineNumbers::kSkip,
                            c.stat_size ? static_cast<uint64_t>(info.st_size) : kUnknownSize);
    EXPECT_EQ(Findings(scanned.counts), c.want);
    EXPECT_EQ(scanned.read_error, c.read_error);
  }
  unlink((dir + "/whole").c_str());
  rmdir(dir.c_str());
  if (!failing.Unavailable().empty()) GTEST_SKIP() << "a file failing after its first bytes: " << failing.Unavailable();
}

}  // namespace
}  // namespace qv::scan
