// The reads every host fact shares: a file under the query's root, within a
// bound and only if it is a regular file, its failure in words; a time as UTC ISO text.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::bundle {

// A file's text as read, or why it could not be.
struct FactFile {
  std::string text;        // at most the bound, cut after its last whole line where cut
  bool truncated = false;  // the file held more than the bound
  std::string error;       // empty when read: "open /etc/hosts: no such file or directory"
};

// path (absolute: "/etc/hosts") under root ("/": the host's own), read
// without blocking and only if it is a regular file; at most limit bytes.
// Errors name path as it stands under root, so they read the same for a test's tree.
FactFile ReadFact(std::string_view root, std::string_view path, size_t limit);

// path under root: "/etc/hosts" under "/tmp/t" is "/tmp/t/etc/hosts".
std::string UnderRoot(std::string_view root, std::string_view path);

// The name /etc/passwd under root gives uid, read directly: a static binary
// has no NSS. Empty, with error saying why, where none is given.
struct UserName {
  std::string name;
  std::string error;
};
UserName PasswdName(std::string_view root, unsigned uid);

// when as "2024-05-01T12:00:00Z".
std::string UtcIso(std::time_t when);

// The fields of text separated by blanks (spaces, tabs, line feeds).
std::vector<std::string_view> Fields(std::string_view text);

// The decimal number at the start of text once its blanks are skipped; none where there is none.
template <typename Number>
std::optional<Number> LeadingNumber(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// A fact's causes for its "error" field, joined by "; "; empty where there are none.
std::string Joined(const std::vector<std::string>& errors);

}  // namespace qv::bundle
