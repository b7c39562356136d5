// Stand-ins for openat and fstatat, linked only into qv_vanish, a test build of
// qv: QV_VANISH=NAME makes the entry named NAME change the first time qv looks
// at it, just before that look, as a log rotated or removed under the walk
// does. QV_VANISH_BY says how: remove (the default) removes it with all it
// holds; rename renames it to NAME.rotated; file puts an empty regular file in
// its place; dangle a symbolic link to NAME.gone, which is nowhere. rotate
// instead renames it to NAME.rotated for each of the first QV_VANISH_OPENS
// opens of it (1 unless given) and back right after, so that every look
// between those opens finds it there. Every call is then passed to the C
// library's own.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

bool vanished = false;
bool busy = false;  // changing an entry, whose own calls must pass untouched
long rotations = 0;  // opens that found the entry away, under rotate

// The C library's own definition of call.
template <typename Fn>
Fn Real(Fn, const char* call) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, call));
}

bool Named(const char* name) {
  const char* wanted = std::getenv("QV_VANISH");
  return !busy && wanted != nullptr && std::string_view(name) == wanted;
}

std::string_view By() {
  const char* by = std::getenv("QV_VANISH_BY");
  return by == nullptr ? "remove" : by;
}

// The path of name under dir_fd as this thread can name it: a helper of the
// walk may keep a descriptor table of its own.
std::string PathOf(int dir_fd, const char* name) {
  std::filesystem::path path(dir_fd == AT_FDCWD ? "." : "/proc/thread-self/fd/" + std::to_string(dir_fd));
  return (path / name).string();
}

void VanishIfAsked(int dir_fd, const char* name) {
  if (vanished || By() == "rotate" || !Named(name)) return;
  vanished = true;
  busy = true;
  const std::string path = PathOf(dir_fd, name);
  std::error_code ignored;
  if (By() == "rename") {
    std::filesystem::rename(path, path + ".rotated", ignored);
  } else {
    std::filesystem::remove_all(path, ignored);
    if (By() == "file") {
      if (FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
    } else if (By() == "dangle") {
      std::filesystem::create_symlink(std::string(name) + ".gone", path, ignored);
    }
  }
  busy = false;
}

// Whether this open of name is one that finds it rotated away.
bool RotateIfAsked(int dir_fd, const char* name, std::string& path) {
  if (By() != "rotate" || !Named(name)) return false;
  const char* opens = std::getenv("QV_VANISH_OPENS");
  if (rotations >= (opens == nullptr ? 1 : std::atol(opens))) return false;
  ++rotations;
  path = PathOf(dir_fd, name);
  return rename(path.c_str(), (path + ".rotated").c_str()) == 0;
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
  std::string rotated;
  if (!RotateIfAsked(dir_fd, name, rotated)) return Real(&openat, "openat")(dir_fd, name, flags, mode);
  int fd = Real(&openat, "openat")(dir_fd, name, flags, mode);
  int error = errno;
  rename((rotated + ".rotated").c_str(), rotated.c_str());
  errno = error;
  return fd;
}

int fstatat(int dir_fd, const char* name, struct stat* info, int flags) {
  VanishIfAsked(dir_fd, name);
  return Real(&fstatat, "fstatat")(dir_fd, name, info, flags);
}

}  // extern "C"
