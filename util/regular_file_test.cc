// Which directory entries OpenRegularFile opens for reading, whatever the
// listing said of them, and which it finds gone: entries change between the
// listing and the open.
#include "util/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "testing/run_qv.h"
#include "util/error.h"

namespace qv {
namespace {

// What OpenRegularFile made of an entry, as one line of text.
std::string Describe(const OpenedFile& opened) {
  if (opened.error != 0) return (opened.gone ? "gone, error: " : "error: ") + ErrnoText(opened.error);
  if (!opened.fd) return "not a regular file";
  return "opened, " + std::to_string(opened.size) + " bytes";
}

class OpenRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::MakeTempDir();
    dir_fd_.reset(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir_fd_);
    testing::WriteFile(root_ + "/target.log", "twelve bytes");
  }
  void TearDown() override {
    dir_fd_.reset();
    std::filesystem::remove_all(root_);
  }
  std::string root_;
  UniqueFd dir_fd_;
};

TEST_F(OpenRegularFileTest, OpensRegularFilesOnly) {
  // A FIFO whose writer has written: reading it would take bytes meant for another.
  ASSERT_EQ(mkfifo((root_ + "/written.fifo").c_str(), 0644), 0);
  UniqueFd writer(open((root_ + "/written.fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(writer);
  ASSERT_EQ(write(writer.get(), "mine", 4), 4);
  ASSERT_EQ(mkfifo((root_ + "/idle.fifo").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (root_ + "/a.sock").copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);
  const std::string root = root_;
  auto link = [&](const char* target, const char* name) { ASSERT_EQ(symlink(target, (root + "/" + name).c_str()), 0); };
  link("target.log", "file.link");
  link("/dev/zero", "zero.link");
  link("idle.fifo", "fifo.link");
  link("nowhere", "dangling.link");
  link("loop.link", "loop.link");
  ASSERT_EQ(mkdir((root_ + "/day").c_str(), 0755), 0);

  const struct {
    const char* name;
    unsigned char listed;
    std::string want;
  } cases[] = {
      {"target.log", DT_REG, "opened, 12 bytes"},
      {"target.log", DT_UNKNOWN, "opened, 12 bytes"},
      {"file.link", DT_LNK, "opened, 12 bytes"},
      {"file.link", DT_REG, "opened, 12 bytes"},  // became a link since the listing: followed, as links are
      {"zero.link", DT_LNK, "not a regular file"},
      {"zero.link", DT_REG, "not a regular file"},
      {"fifo.link", DT_UNKNOWN, "not a regular file"},
      {"written.fifo", DT_FIFO, "not a regular file"},
      {"written.fifo", DT_REG, "not a regular file"},  // became a FIFO since the listing
      {"idle.fifo", DT_REG, "not a regular file"},     // no writer: opening it must not wait for one
      {"idle.fifo", DT_UNKNOWN, "not a regular file"},
      {"a.sock", DT_REG, "not a regular file"},
      {"a.sock", DT_UNKNOWN, "not a regular file"},
      {"day", DT_REG, "not a regular file"},
      {"day", DT_DIR, "not a regular file"},
      {"gone.log", DT_REG, "gone, error: no such file or directory"},  // vanished since the listing
      {"gone.log", DT_UNKNOWN, "gone, error: no such file or directory"},
      {"dangling.link", DT_LNK, "error: no such file or directory"},
      {"dangling.link", DT_REG, "error: no such file or directory"},  // became one since the listing
      {"loop.link", DT_LNK, "error: too many levels of symbolic links"},
      {"loop.link", DT_REG, "error: too many levels of symbolic links"},
  };
  alarm(20);  // an open that waits fails the test instead of hanging the suite
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " listed as " + std::to_string(c.listed));
    EXPECT_EQ(Describe(OpenRegularFile(dir_fd_.get(), c.name, c.listed)), c.want);
  }
  EXPECT_EQ(Describe(OpenRegularFile(AT_FDCWD, (root_ + "/file.link").c_str(), DT_UNKNOWN)), "opened, 12 bytes");
  alarm(0);
  char left[8] = {};
  EXPECT_EQ(read(writer.get(), left, sizeof left), 4) << "the FIFO's bytes were taken";
}

}  // namespace
}  // namespace qv
