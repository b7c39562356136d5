// Stand-ins for openat and fstatat, linked only into qv_vanish, a test build of
// qv: QV_VANISH=NAME makes the entry named NAME vanish the first time qv looks
// at it, just before that look, as a log rotated or removed under the walk
// does. QV_VANISH_BY=rename renames it to NAME.rotated; otherwise it is removed
// with all it holds. Every call is then passed to the C library's own.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

bool vanished = false;

// The C library's own definition of call.
template <typename Fn>
Fn Real(Fn, const char* call) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, call));
}

void VanishIfAsked(int dir_fd, const char* name) {
  const char* wanted = std::getenv("QV_VANISH");
  if (vanished || wanted == nullptr || std::string_view(name) != wanted) return;
  vanished = true;  // first, as what follows looks at entries too
  std::filesystem::path path(dir_fd == AT_FDCWD ? "." : "/proc/self/fd/" + std::to_string(dir_fd));
  path /= name;
  const char* by = std::getenv("QV_VANISH_BY");
  std::error_code ignored;
  if (by != nullptr && std::string_view(by) == "rename") {
    std::filesystem::rename(path, path.string() + ".rotated", ignored);
  } else {
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace

extern "C" {

int openat(int dir_fd, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  VanishIfAsked(dir_fd, name);
  return Real(&openat, "openat")(dir_fd, name, flags, mode);
}

int fstatat(int dir_fd, const char* name, struct stat* info, int flags) {
  VanishIfAsked(dir_fd, name);
  return Real(&fstatat, "fstatat")(dir_fd, name, info, flags);
}

}  // extern "C"
