// The archive as tar and gzip read it: members in order, their bytes, and the names refused.
#include "bundle/tar_gz.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace qv::bundle {
namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(TarGz, TarReadsTheMembersInOrderByteForByte) {
  TarGz tar(1800000000);
  std::string binary("\x00\xff\xfe\n\r\x01", 6);
  std::string block(512, 'b');       // a member exactly one block long
  std::string name(kMaxMemberName, 'n');  // the longest name
  tar.Add("README.txt", "read me\n");
  tar.Add("logs/2024-01-01/x.txt", binary);
  tar.Add("empty.txt", "");
  tar.Add("block.txt", block);
  tar.Add(name, "long");
  std::string path = ::testing::TempDir() + "/tar_gz_test.tar.gz";
  std::ofstream(path, std::ios::binary) << tar.Finish();
  EXPECT_EQ(Shell("tar -tzf " + path), "README.txt\nlogs/2024-01-01/x.txt\nempty.txt\nblock.txt\n" + name + "\n");
  EXPECT_EQ(Shell("tar -xzOf " + path + " logs/2024-01-01/x.txt"), binary);
  EXPECT_EQ(Shell("tar -xzOf " + path + " block.txt"), block);
  EXPECT_EQ(Shell("tar -xzOf " + path + " " + name), "long");
  EXPECT_NE(Shell("tar -tzvf " + path).find("-rw------- root/root"), std::string::npos);
  EXPECT_EQ(Shell("gzip -t " + path + " && echo ok"), "ok\n");
}

TEST(TarGz, RefusesNamesThatLeaveTheArchive) {
  TarGz tar(0);
  const std::string names[] = {"", "/etc/passwd", "../x", "a/../../x", "a/..", std::string(kMaxMemberName + 1, 'n'),
                               std::string("a\0b", 3)};
  for (const std::string& name : names) {
    EXPECT_THROW(tar.Add(name, "x"), std::invalid_argument) << name;
  }
}

}  // namespace
}  // namespace qv::bundle
