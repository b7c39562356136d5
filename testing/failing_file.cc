/*
 * Serves a read-only FUSE file system from a thread, so that reads of its one file succeed up to
 * the end of content_ and fail after it. The constructor opens the device, mounts the file system
 * and starts Serve, which takes one kernel request at a time and replies under the id it carried,
 * where a reply is expected. The destructor unmounts, wakes Serve through the eventfd and joins
 * it. A nonempty unavailable_ means that nothing is mounted and no thread runs.
 */
#include "testing/failing_file.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "testing/run_qv.h"
#include "util/error.h"

namespace qv::testing {
namespace {

constexpr uint64_t kFileNode = 2;
constexpr uint32_t kMaxWrite = 4096;

// What the file system's two nodes stat as.
fuse_attr Attributes(uint64_t node, uint64_t size) {
  fuse_attr attr{};
  attr.ino = node;
  attr.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0444);
  attr.nlink = node == FUSE_ROOT_ID ? 2 : 1;
  attr.size = node == FUSE_ROOT_ID ? 0 : size;
  // Rounded up to blocks of 512 bytes: a size of 1048581 gives 2049.
  attr.blocks = (attr.size + 511) / 512;
  attr.blksize = 4096;
  return attr;
}

// One reply: the header, then body; error is 0 or a negative errno.
void Reply(int device, uint64_t unique, int error, const void* body = nullptr, size_t size = 0) {
  // A failed request gets a header alone, and the length in the header must equal the bytes
  // written, so size is cleared before it is used there.
  if (error != 0) size = 0;
  fuse_out_header header{static_cast<uint32_t>(sizeof header + size), error, unique};
  std::string message(reinterpret_cast<const char*>(&header), sizeof header);
  message.append(static_cast<const char*>(body), size);
  // A request the kernel has since dropped (its caller was interrupted) refuses the reply.
  ssize_t ignored = write(device, message.data(), message.size());
  (void)ignored;
}

template <typename Body>
void ReplyWith(int device, uint64_t unique, const Body& body) {
  Reply(device, unique, 0, &body, sizeof body);
}

}  // namespace

FailingFile::FailingFile(std::string content) : content_(std::move(content)) {
  device_.reset(open("/dev/fuse", O_RDWR | O_CLOEXEC));
  if (!device_) {
    unavailable_ = "open /dev/fuse: " + ErrnoText(errno);
    return;
  }
  mount_point_ = MakeTempDir();
  // The fd ties the mount to the device opened above; rootmode is octal, 40000 being a directory.
  std::string options = "fd=" + std::to_string(device_.get()) + ",rootmode=40000,user_id=" +
                        std::to_string(getuid()) + ",group_id=" + std::to_string(getgid()) + ",allow_other";
  if (mount("qv-failing", mount_point_.c_str(), "fuse", MS_NOSUID | MS_NODEV | MS_RDONLY, options.c_str()) != 0) {
    unavailable_ = "mount a FUSE file system: " + ErrnoText(errno);
    device_.reset();
    rmdir(mount_point_.c_str());
    return;
  }
  stop_.reset(eventfd(0, EFD_CLOEXEC));
  server_ = std::thread([this] { Serve(); });
}

FailingFile::~FailingFile() {
  // server_ was never started in this case, and joining it would throw.
  if (!unavailable_.empty()) return;
  // Unmounted while Serve still runs, so that requests this raises find an answer; MNT_DETACH
  // takes the mount away even when it is busy.
  umount2(mount_point_.c_str(), MNT_DETACH);
  uint64_t one = 1;
  ssize_t ignored = write(stop_.get(), &one, sizeof one);
  (void)ignored;
  server_.join();
  rmdir(mount_point_.c_str());
}

void FailingFile::Serve() {
  std::vector<char> buffer(std::max<size_t>(FUSE_MIN_READ_BUFFER, kMaxWrite + 4096));
  for (;;) {
    pollfd fds[2] = {{device_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    // An interrupted poll leaves both revents at zero, so the round ends at the continue below.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    ssize_t got = read(device_.get(), buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
    if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // ENODEV: unmounted
    fuse_in_header in{};
    std::memcpy(&in, buffer.data(), sizeof in);
    const char* body = buffer.data() + sizeof in;
    int device = device_.get();
    // A reader that goes by the stat size keeps asking past content_ and so meets the error: 5
    // bytes of content stat as 1048581.
    uint64_t size = content_.size() + (1 << 20);  // more than it will ever give
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_in init{};
        // Copies no more than was read; fields a shorter request lacks stay zero.
        std::memcpy(&init, body, std::min(sizeof init, static_cast<size_t>(got) - sizeof in));
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = init.max_readahead;
        out.max_write = kMaxWrite;
        out.time_gran = 1;
        ReplyWith(device, in.unique, out);
        break;
      }
      case FUSE_LOOKUP: {
        if (in.nodeid != FUSE_ROOT_ID || std::strcmp(body, "file") != 0) {
          Reply(device, in.unique, -ENOENT);
          break;
        }
        fuse_entry_out out{};
        out.nodeid = kFileNode;
        out.generation = 1;
        out.attr = Attributes(kFileNode, size);
        ReplyWith(device, in.unique, out);
        break;
      }
      case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr = Attributes(in.nodeid, size);
        ReplyWith(device, in.unique, out);
        break;
      }
      case FUSE_OPEN: {
        // Every read comes here, past the page cache: the failure shows each time.
        fuse_open_out out{};
        out.open_flags = FOPEN_DIRECT_IO;
        ReplyWith(device, in.unique, out);
        break;
      }
      case FUSE_READ: {
        fuse_read_in read_in{};
        std::memcpy(&read_in, body, sizeof read_in);
        // With 10 bytes of content, a 4096-byte read at 0 gets 10 bytes and the next one, at 10,
        // gets EIO; empty content fails on the first read.
        if (read_in.offset >= content_.size()) {
          Reply(device, in.unique, -EIO);
          break;
        }
        size_t length = std::min<size_t>(read_in.size, content_.size() - read_in.offset);
        Reply(device, in.unique, 0, content_.data() + read_in.offset, length);
        break;
      }
      case FUSE_FLUSH:
      case FUSE_RELEASE:
        Reply(device, in.unique, 0);
        break;
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        break;  // no reply is expected
      // An answer is needed here too, or the caller would stay blocked.
      default:
        Reply(device, in.unique, -ENOSYS);
    }
  }
}

}  // namespace qv::testing
