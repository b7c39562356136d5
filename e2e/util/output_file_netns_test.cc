// What -metrics does with each thing that may stand at its path, as root on a
// host where other users plant links and FIFOs: in a private mount namespace,
// a tmpfs stands for /dev and /tmp, with devices made by mknod. Whatever qv
// refuses stays as it was, and no way the write ends leaves a temporary file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/netns_sandbox.h"
#include "testing/run_qv.h"
#include "testing/socket_file.h"
#include "testing/time_scale.h"
#include "util/unique_fd.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// One entry as lstat sees it, and its bytes or link text.
struct Entry {
  mode_t mode;
  ino_t ino;
  dev_t rdev;
  uid_t uid;
  std::string content;
  bool operator==(const Entry&) const = default;
};

// Everything under root, links not followed and nothing opened but regular files.
std::map<std::string, Entry> Snapshot(const std::string& root) {
  std::map<std::string, Entry> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    std::string path = entry.path();
    if (lstat(path.c_str(), &st) != 0) continue;
    Entry seen{st.st_mode, st.st_ino, st.st_rdev, st.st_uid, ""};
    if (S_ISREG(st.st_mode)) seen.content = ReadFile(path);
    if (S_ISLNK(st.st_mode)) seen.content = fs::read_symlink(path);
    entries[path.substr(root.size() + 1)] = seen;
  }
  return entries;
}

std::string Lines(const std::map<std::string, Entry>& entries) {
  std::string text;
  for (const auto& [name, entry] : entries) text += name + " " + std::to_string(entry.mode) + "\n";
  return text;
}

// The check of the sample logs, its metrics to path, its report where redirect sends it.
RunResult RunMetrics(const std::string& path, const std::string& redirect = "", RunOptions options = {},
                     const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"-t", "vm", "-l", QV_SOURCE_DIR "/examples/logs", "-metrics", path};
  args.insert(args.end(), more.begin(), more.end());
  if (!redirect.empty()) {
    options.prefix.insert(options.prefix.begin(), {"sh", "-c", "exec \"$0\" \"$@\" >" + redirect});
  }
  options.timeout_seconds = Scaled(20);
  return RunQv(args, options);
}

// A tmpfs of its own, with dev/ (null and full as the host's, stdout as udev
// makes it), tmp/ (sticky and world-writable) and out/ (root's).
class OutputFileNetns : public NetnsTest {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    root_ = MakeTempDir();
    ASSERT_EQ(mount("none", root_.c_str(), "tmpfs", 0, "mode=755,size=1m"), 0) << strerror(errno);
    mounted_ = true;
    for (const char* dir : {"dev", "tmp", "out"}) ASSERT_EQ(mkdir(Path(dir).c_str(), 0755), 0);
    ASSERT_EQ(chmod(Path("tmp").c_str(), 01777), 0);
    // Devices and other users' files need root of the host, not of a user namespace.
    bool rights = mknod(Path("dev/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                  chmod(Path("dev/null").c_str(), 0666) == 0 &&
                  mknod(Path("dev/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 &&
                  lchown(Path("out").c_str(), kNobody, kNobody) == 0 && lchown(Path("out").c_str(), 0, 0) == 0;
    if (!rights) {
      std::string why = std::string("no devices or other users' files can be made here: ") + strerror(errno);
      // Root of a user namespace (an ordinary user's run) can never have them:
      // that is no sandbox that failed, so even CI skips there.
      if (SandboxRequired() && !InUserNamespace()) FAIL() << why << "; CI is set, so these tests may not skip";
      GTEST_SKIP() << why;
    }
    ASSERT_EQ(symlink("/proc/self/fd/1", Path("dev/stdout").c_str()), 0);
  }
  void TearDown() override {
    if (mounted_) umount2(root_.c_str(), MNT_DETACH);
    if (!root_.empty()) rmdir(root_.c_str());
  }


 public:
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  // A symbolic link at name to target, owned by owner.
  void Link(const std::string& target, const std::string& name, uid_t owner = 0) const {
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
    ASSERT_EQ(lchown(Path(name).c_str(), owner, owner), 0) << name;
  }


 protected:
  std::string root_;
  bool mounted_ = false;
};

// A file old metrics stand in, and the run's metrics as they begin.
const std::string kOld = "# old\nqv_run_status 0\n";
const std::string kMetricsStart = "# HELP qv_run_timestamp_seconds ";

// Each kind at -metrics, as root. Where the metrics land, the entry there is
// a regular file of mode 0644 holding them; every other entry under the
// tmpfs is as it was (a device stays that device), and none is added.
TEST_F(OutputFileNetns, WritesOnlyWhatItMay) {
  using Fixture = const OutputFileNetns&;
  const struct {
    std::string title;
    std::function<void(Fixture)> make;
    std::string path;      // -metrics, under the tmpfs
    std::string redirect;  // where qv's standard output goes: "" a pipe, else under the tmpfs
    std::string written;   // the entry that holds the metrics afterwards; "" none
    std::string cause;     // of the write error; "" none, status 0
  } cases[] = {
      {"a missing name", [](Fixture) {}, "out/qv.prom", "", "out/qv.prom", ""},
      {"a regular file", [](Fixture f) { WriteFile(f.Path("out/qv.prom"), kOld); }, "out/qv.prom", "", "out/qv.prom", ""},
      {"a character device, written through", [](Fixture) {}, "dev/null", "", "", ""},
      {"a FIFO without a reader", [](Fixture f) { mkfifo(f.Path("out/fifo").c_str(), 0644); }, "out/fifo", "", "",
       "not a regular file"},
      {"a socket", [](Fixture f) { MakeSocketFile(f.Path("out/socket")); }, "out/socket", "", "", "not a regular file"},
      {"a directory", [](Fixture f) { mkdir(f.Path("out/dir").c_str(), 0755); }, "out/dir", "", "", "not a regular file"},
      {"a directory named with a slash", [](Fixture) {}, "out/", "", "", "not a regular file"},
      {"a block device", [](Fixture f) { mknod(f.Path("dev/loop").c_str(), S_IFBLK | 0660, makedev(7, 0)); },
       "dev/loop", "", "", "not a regular file"},
      // protected_symlinks: where anyone may plant a link, only root's or the directory owner's is followed.
      {"nobody's link in a sticky world-writable directory",
       [](Fixture f) {
         WriteFile(f.Path("out/target"), kOld);
         f.Link(f.Path("out/target"), "tmp/qv.prom", kNobody);
       },
       "tmp/qv.prom", "", "", "not a regular file"},
      {"root's link there, followed",
       [](Fixture f) {
         WriteFile(f.Path("out/target"), kOld);
         f.Link(f.Path("out/target"), "tmp/qv.prom");
       },
       "tmp/qv.prom", "", "out/target", ""},
      {"root's link to nobody's there: the rule holds at every link",
       [](Fixture f) {
         WriteFile(f.Path("out/target"), kOld);
         f.Link(f.Path("out/target"), "tmp/planted", kNobody);
         f.Link(f.Path("tmp/planted"), "out/qv.prom");
       },
       "out/qv.prom", "", "", "not a regular file"},
      {"nobody's link in a sticky directory nobody owns, followed",
       [](Fixture f) {
         ASSERT_EQ(mkdir(f.Path("tmp/nobodys").c_str(), 01777), 0);
         ASSERT_EQ(chmod(f.Path("tmp/nobodys").c_str(), 01777), 0);
         ASSERT_EQ(chown(f.Path("tmp/nobodys").c_str(), kNobody, kNobody), 0);
         f.Link(f.Path("out/target"), "tmp/nobodys/qv.prom", kNobody);
       },
       "tmp/nobodys/qv.prom", "", "out/target", ""},
      {"nobody's link in a directory only root writes, followed",
       [](Fixture f) { f.Link(f.Path("out/target"), "out/qv.prom", kNobody); }, "out/qv.prom", "", "out/target", ""},
      {"a relative link, from its own directory", [](Fixture f) { f.Link("../out/target", "tmp/qv.prom"); },
       "tmp/qv.prom", "", "out/target", ""},
      {"a link to a device", [](Fixture f) { f.Link(f.Path("dev/null"), "out/qv.prom"); }, "out/qv.prom", "", "", ""},
      {"a link to itself", [](Fixture f) { f.Link("qv.prom", "out/qv.prom"); }, "out/qv.prom", "", "",
       "too many levels of symbolic links"},
      // /dev/stdout leads through /proc/self/fd/1 (root's, in a directory no one
      // else writes) to whatever standard output is, taken by the same rules.
      {"/dev/stdout, a pipe", [](Fixture) {}, "dev/stdout", "", "", "not a regular file"},
      {"/dev/stdout, a device", [](Fixture) {}, "dev/stdout", "dev/null", "", ""},
      // The file is replaced: the report went to the one the shell opened, now gone.
      {"/dev/stdout, a regular file", [](Fixture) {}, "dev/stdout", "out/report", "out/report", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const char* name : {"out", "tmp"}) {
      for (const fs::directory_entry& entry : fs::directory_iterator(Path(name))) fs::remove_all(entry.path());
    }
    c.make(*this);
    if (!c.redirect.empty() && c.redirect != "dev/null") WriteFile(Path(c.redirect), "");
    std::map<std::string, Entry> before = Snapshot(root_);
    RunResult r = RunMetrics(Path(c.path), c.redirect.empty() ? "" : Path(c.redirect));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.cause.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.cause.empty() ? "" : "qv: write error: " + Path(c.path) + ": " + c.cause + "\n");
    std::map<std::string, Entry> after = Snapshot(root_);
    if (!c.written.empty()) {
      ASSERT_TRUE(after.contains(c.written));
      EXPECT_EQ(after[c.written].mode, S_IFREG | 0644);
      EXPECT_TRUE(after[c.written].content.starts_with(kMetricsStart)) << after[c.written].content;
      after.erase(c.written);
      before.erase(c.written);
    }
    EXPECT_EQ(Lines(after), Lines(before));
    EXPECT_TRUE(after == before);
  }
}

// A FIFO with a reader is refused as one without: never opened, so its reader
// sees no writer come and go, and qv never waits on it.
TEST_F(OutputFileNetns, AFifoWithAReaderIsNeverOpened) {
  const std::string fifo = Path("out/fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  UniqueFd reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  RunResult r = RunMetrics(fifo);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qv: write error: " + fifo + ": not a regular file\n");
  char byte;
  EXPECT_EQ(read(reader.get(), &byte, 1), 0) << "a writer opened it";
}

// Temporary files beside qv.prom under out/.
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename();
    if (name.starts_with(".qv.prom.")) names.push_back(name);
  }
  return names;
}

// SIGTERM while the temporary file is flushed to disk (its fsync held back
// by strace): qv ends by the signal, and neither the old file nor a
// temporary one is changed or left.
TEST_F(OutputFileNetns, ATerminationRemovesTheTemporaryFile) {
  const std::string file = Path("out/qv.prom");
  WriteFile(file, kOld);
  RunOptions options;
  options.prefix = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=" + std::to_string(static_cast<long>(Scaled(3) * 1e6))};
  Started strace = StartQv({"-t", "vm", "-l", QV_SOURCE_DIR "/examples/logs", "-metrics", file}, options);
  ASSERT_GT(strace.pid, 0) << strace.spawn_error;
  // Made readable just before the flush: the temporary file is then whole.
  bool flushing = false;
  for (int k = 0; k < 400 && !flushing; ++k) {
    for (const std::string& name : Temporaries(Path("out"))) {
      struct stat st {};
      flushing = flushing || (stat(Path("out/" + name).c_str(), &st) == 0 && (st.st_mode & 0777) == 0644);
    }
    if (!flushing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(flushing) << "qv never came to the flush";
  std::vector<pid_t> qv = ChildrenOf(strace.pid, 1, Scaled(5));
  ASSERT_EQ(qv.size(), 1u);
  kill(qv[0], SIGTERM);
  RunResult r = WaitCommand(strace);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(Temporaries(Path("out")), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(file), kOld);
}

// Past the file size limit a write fails with EFBIG rather than ending qv by
// SIGXFSZ: a write error like any other, the metrics' or the report's.
TEST_F(OutputFileNetns, AFileTooLargeIsAWriteError) {
  const std::string file = Path("out/qv.prom");
  const struct {
    std::string title;
    std::string metrics;   // -metrics; "" none
    std::string redirect;  // the report's file; "" a pipe
    std::string err;
  } cases[] = {
      {"the metrics", file, "", "qv: write error: " + file + ": file too large\n"},
      {"the report", "", Path("out/report"), "qv: write error: file too large\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WriteFile(file, kOld);
    // Less than either holds: the report is 1 KiB and more, the metrics 4.
    RunOptions options;
    options.prefix = {"prlimit", "--fsize=512"};
    std::vector<std::string> args = {"-t", "vm", "-l", QV_SOURCE_DIR "/examples/logs"};
    if (!c.metrics.empty()) args.insert(args.end(), {"-metrics", c.metrics});
    if (!c.redirect.empty()) options.prefix.insert(options.prefix.begin(), {"sh", "-c", "exec \"$0\" \"$@\" >" + c.redirect});
    RunResult r = RunQv(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(file), kOld);
    EXPECT_EQ(Temporaries(Path("out")), std::vector<std::string>{});
  }
}

// The metrics but for the lines that differ from run to run.
std::string Steady(const std::string& metrics) {
  std::string kept;
  std::istringstream lines(metrics);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("qv_run_timestamp_seconds{") || line.starts_with("qv_run_duration_seconds{")) continue;
    kept += line + "\n";
  }
  return kept;
}

// A report that cannot reach its reader (a full disk) is status 1, and the
// metrics say so: the same file as the run's with a working standard output,
// but for qv_run_status.
TEST_F(OutputFileNetns, AFailedReportStillWritesTheMetrics) {
  for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"-json"}}) {
    SCOPED_TRACE(format.empty() ? "text" : "json");
    RunResult fine = RunMetrics(Path("out/fine.prom"), "", {}, format);
    ASSERT_EQ(fine.status, 0) << fine.err;
    RunResult full = RunMetrics(Path("out/full.prom"), Path("dev/full"), {}, format);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "qv: write error: no space left on device\n");
    std::string expected = Steady(ReadFile(Path("out/fine.prom")));
    const std::string ok = "qv_run_status{action=\"check\"} 0\n";
    ASSERT_NE(expected.find(ok), std::string::npos);
    expected.replace(expected.find(ok), ok.size(), "qv_run_status{action=\"check\"} 1\n");
    EXPECT_EQ(Steady(ReadFile(Path("out/full.prom"))), expected);
  }
}

}  // namespace
}  // namespace qv::testing
