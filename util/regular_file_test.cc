// Which directory entries OpenRegularFile opens for reading, whatever the
// listing said of them, and which it finds gone: entries change between the
// listing and the open.
#include "util/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/failing_file.h"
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

// The ways the walk opens an entry: OpenRegularFile's stat at the open, and
// OpenAndRead's, which on a file system that ends reads short only at the
// end waits for the first read to leave doubt.
const struct OpenWay {
  const char* name;
  std::function<OpenedFile(int dir_fd, const char* name, unsigned char listed)> open;
} kOpenWays[] = {
    {"stat at the open", OpenRegularFile},
    {"stat after a read that leaves doubt",
     [](int dir_fd, const char* name, unsigned char listed) {
       static char buffer[65536];
       return std::move(OpenAndRead(dir_fd, name, listed, buffer, true).file);
     }},
};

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
  for (const OpenWay& way : kOpenWays) {
    SCOPED_TRACE(way.name);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " listed as " + std::to_string(c.listed));
      EXPECT_EQ(Describe(way.open(dir_fd_.get(), c.name, c.listed)), c.want);
    }
    EXPECT_EQ(Describe(way.open(AT_FDCWD, (root_ + "/file.link").c_str(), DT_UNKNOWN)), "opened, 12 bytes");
  }
  alarm(0);
  char left[8] = {};
  EXPECT_EQ(read(writer.get(), left, sizeof left), 4) << "the FIFO's bytes were taken";
}

// The first read, whichever way the open went, tells the whole file from a
// part, and leaves the descriptor where the rest begins: sizes about the
// buffer's and a page's.
TEST_F(OpenRegularFileTest, FirstReadTellsWholeFromPart) {
  constexpr size_t kBuffer = 65536;
  const size_t sizes[] = {0, 1, 4095, 4096, 4097, 8192, kBuffer - 1, kBuffer, kBuffer + 1, 3 * kBuffer + 5};
  std::vector<char> buffer(kBuffer);
  for (size_t size : sizes) {
    std::string content(size, 'x');
    for (size_t k = 0; k < size; ++k) content[k] = static_cast<char>('a' + k % 26);
    std::string name = "sized" + std::to_string(size) + ".log";
    testing::WriteFile(root_ + "/" + name, content);
    for (bool short_read_ends : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, short reads end: " + std::to_string(short_read_ends));
      OpenedAndRead opened = OpenAndRead(dir_fd_.get(), name.c_str(), DT_REG, buffer, short_read_ends);
      ASSERT_TRUE(opened.file.fd);
      EXPECT_EQ(opened.file.size, size);
      EXPECT_EQ(opened.first.error, 0);
      EXPECT_EQ(opened.first.got, std::min(size, kBuffer));
      EXPECT_EQ(opened.first.whole, size <= kBuffer);
      std::string read(buffer.data(), opened.first.got);
      while (!opened.first.whole) {
        ssize_t got = ::read(opened.file.fd.get(), buffer.data(), buffer.size());
        ASSERT_GE(got, 0);
        if (got == 0) break;
        read.append(buffer.data(), static_cast<size_t>(got));
      }
      EXPECT_EQ(read.size(), content.size());
      EXPECT_TRUE(read == content) << "the bytes read differ from the file's";
    }
  }
}

// A FIFO put in a regular file's place after the listing, its pipe filled
// past the buffer by a writer: neither its bytes are taken nor is it read on.
TEST_F(OpenRegularFileTest, FifoInAFilesPlaceIsNotRead) {
  ASSERT_EQ(mkfifo((root_ + "/full.fifo").c_str(), 0644), 0);
  UniqueFd writer(open((root_ + "/full.fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(writer);
  ASSERT_GT(fcntl(writer.get(), F_SETPIPE_SZ, 1 << 20), 0);
  std::string bytes(200000, 'f');
  ASSERT_EQ(write(writer.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::vector<char> buffer(65536);
  alarm(20);
  OpenedAndRead opened = OpenAndRead(dir_fd_.get(), "full.fifo", DT_REG, buffer, true);
  alarm(0);
  EXPECT_EQ(Describe(opened.file), "not a regular file");
  EXPECT_EQ(opened.first.got, 0u);
  int queued = 0;
  ASSERT_EQ(ioctl(writer.get(), FIONREAD, &queued), 0);
  EXPECT_EQ(queued, static_cast<int>(bytes.size())) << "the FIFO's bytes were taken";
}

// Only a file system that reads through the page cache is trusted to end a
// read short at the end alone: not the kernel's own files, nor FUSE.
TEST(ShortReadEnds, NotWhereAServerAnswers) {
  UniqueFd proc(open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(proc);
  EXPECT_FALSE(ShortReadEnds(proc.get()));
  testing::FailingFile failing("x");
  if (!failing.Unavailable().empty()) GTEST_SKIP() << failing.Unavailable();
  std::string mount = failing.Path().substr(0, failing.Path().rfind('/'));
  UniqueFd fuse(open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fuse);
  EXPECT_FALSE(ShortReadEnds(fuse.get()));
}

}  // namespace
}  // namespace qv
