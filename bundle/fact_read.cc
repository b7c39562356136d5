/*
 * Reads host files for the fact gatherers and turns them into text, a failed read coming back as
 * words in the result. ReadFact joins root and path through UnderRoot, reads within a bound and
 * keeps whole lines; PasswdName builds on it to look a uid up in /etc/passwd. The remaining
 * helpers format a time, split text and join errors, and share no state.
 */
#include "bundle/fact_read.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>

#include "util/error.h"
#include "util/lines.h"
#include "util/read_at.h"
#include "util/regular_file.h"

namespace qv::bundle {
namespace {

// /etc/passwd of a host with many local users stays far below it.
constexpr size_t kPasswdLimit = size_t{4} << 20;

}  // namespace

// The root's trailing slashes go because path brings its own: "/" becomes empty, so "/etc/hosts"
// stays as it is.
std::string UnderRoot(std::string_view root, std::string_view path) {
  while (root.ends_with('/')) root.remove_suffix(1);
  return std::string(root) + std::string(path);
}

FactFile ReadFact(std::string_view root, std::string_view path, size_t limit) {
  FactFile fact;
  std::string full = UnderRoot(root, path);
  // A FIFO or device put where a file should be would block or never end.
  OpenedFile opened = OpenRegularFile(AT_FDCWD, full.c_str(), DT_UNKNOWN);
  if (!opened.fd) {
    fact.error = opened.error != 0 ? OpError("open", path, opened.error).what()
                                   : "open " + std::string(path) + ": not a regular file";
    return fact;
  }
  // One byte past the limit tells a file that just fits from one too long. With limit 8,
  // "ab\ncd\nefgh" is read as 9 bytes, cut to "ab\ncd\nef", then to "ab\ncd\n".
  std::optional<std::string> text = ReadUpTo(opened.fd.get(), limit + 1);
  if (!text) {
    fact.error = OpError("read", path, errno).what();
    return fact;
  }
  if (text->size() > limit) {
    fact.truncated = true;
    text->resize(limit);
    // A line cut at the bound would read as another line.
    size_t last = text->rfind('\n');
    // A first line longer than the limit leaves empty text, with truncated set and no error.
    text->resize(last == std::string::npos ? 0 : last + 1);
  }
  fact.text = std::move(*text);
  return fact;
}

UserName PasswdName(std::string_view root, unsigned uid) {
  FactFile passwd = ReadFact(root, "/etc/passwd", kPasswdLimit);
  if (!passwd.error.empty()) return {"", passwd.error};
  std::string wanted = std::to_string(uid);
  UserName found{"", "uid " + wanted + " is not in /etc/passwd"};
  ForEachLine(passwd.text, [&](std::string_view line) {
    // name:password:uid:...
    size_t first = line.find(':');
    size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return true;
    size_t third = line.find(':', second + 1);
    // The whole field is compared as text, so uid 10 does not match 100. The first matching line
    // wins.
    if (line.substr(second + 1, third == std::string_view::npos ? third : third - second - 1) != wanted) return true;
    found = {std::string(line.substr(0, first)), ""};
    return false;
  });
  return found;
}

std::string UtcIso(std::time_t when) {
  struct tm parts {};
  if (gmtime_r(&when, &parts) == nullptr) return "";
  char text[64];
  size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

// The views point into text, which must outlive them; a run of blanks yields no empty field.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t\n", at)) != std::string_view::npos) {
    size_t end = std::min(text.find_first_of(" \t\n", at), text.size());
    fields.push_back(text.substr(at, end - at));
    at = end;
  }
  return fields;
}

std::string Joined(const std::vector<std::string>& errors) {
  std::string joined;
  for (const std::string& error : errors) joined += (joined.empty() ? "" : "; ") + error;
  return joined;
}

}  // namespace qv::bundle
