// The grouping of unknown error lines on any bytes: lines cut from the input
// into files as its first byte says, grouped file by file and merged in order.
// Whatever the bytes, every line is counted once (in a kind or as dropped),
// the kinds come largest first, their places stay within bounds and in line
// order within a file, and grouping the same files again gives the same kinds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kinds/error_forms.h"
#include "kinds/kinds.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

qv::kinds::Unknown Group(const std::vector<std::vector<std::string_view>>& files, bool keep_places) {
  qv::kinds::RunKinds run(keep_places);
  for (size_t f = 0; f < files.size(); ++f) {
    qv::kinds::FileKinds file(keep_places);
    for (size_t n = 0; n < files[f].size(); ++n) {
      qv::kinds::IsErrorLine(files[f][n]);  // must take any bytes too
      file.Add(files[f][n], static_cast<int64_t>(n + 1));
    }
    run.Merge(std::move(file), "f" + std::to_string(f), f % 3 == 0 ? "" : "2023-05-1" + std::to_string(f % 10));
  }
  return run.Result();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool keep_places = data[0] & 1;
  const size_t per_file = 1 + (data[0] >> 1);  // lines per file
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::vector<std::string_view>> files(1);
  int64_t lines = 0;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (files.back().size() == per_file) files.emplace_back();
    files.back().push_back(line);
    ++lines;
  }
  qv::kinds::Unknown unknown = Group(files, keep_places);
  Require(unknown.lines == lines);
  Require(unknown.kinds == static_cast<int64_t>(unknown.groups.size()));
  int64_t counted = unknown.dropped;
  for (size_t k = 0; k < unknown.groups.size(); ++k) {
    const qv::kinds::Kind& kind = unknown.groups[k];
    Require(kind.lines > 0);
    Require(k == 0 || unknown.groups[k - 1].lines >= kind.lines);
    Require(kind.example.size() <= qv::kinds::kMaxLineBytes);
    Require(kind.places.size() <= qv::kinds::kMaxPlaces);
    Require(keep_places || kind.places.empty());
    Require(kind.first.line >= 1);
    for (size_t p = 1; p < kind.places.size(); ++p) {
      if (kind.places[p].file == kind.places[p - 1].file) Require(kind.places[p].line > kind.places[p - 1].line);
    }
    counted += kind.lines;
  }
  Require(counted == lines);
  Require(Group(files, keep_places) == unknown);
  return 0;
}
