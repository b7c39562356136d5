// The error lines the catalogue does not know, grouped online into kinds by
// their template. A file's lines are grouped by the thread that scans it
// (FileKinds); the run merges files in the walk's order (RunKinds), so the same
// tree gives the same kinds whatever thread scanned which file. Memory is
// bounded: at most kMaxKinds kinds at either level, a line's first
// kMaxLineBytes only, at most kMaxPlaces places per kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::kinds {

// Of a line, only its first this many bytes are grouped and kept as an example.
inline constexpr size_t kMaxLineBytes = 2048;
// Kinds kept at most, per file and per run: past it the least seen kind is
// merged away, its lines counted as dropped.
inline constexpr size_t kMaxKinds = 10000;
// Places kept per kind, where places are asked for: the first in walk order.
inline constexpr size_t kMaxPlaces = 1000;
// Places kept in all, per file and per run, and the kinds Result gives places
// for (the largest): with places asked for, 10,000 kinds of a thousand lines
// each would otherwise hold ten million of them.
inline constexpr size_t kMaxPlacesInAll = size_t{1} << 20;
inline constexpr size_t kMaxPlacedKinds = 100;
// What stands in a template for a variable token.
inline constexpr std::string_view kWildcard = "<*>";

// Where a line stands: its file as the run names it and its 1-based number
// there (0 where lines were not numbered).
struct Place {
  std::string file;
  int64_t line = 0;
  bool operator==(const Place&) const = default;
};

// One kind of unknown error line, as the run reports it.
struct Kind {
  // The message's tokens (a line's timestamp, level and source stripped),
  // variable ones as kWildcard, joined by single spaces: the log's own bytes.
  std::string pattern;
  int64_t lines = 0;      // lines of this kind
  int64_t days_seen = 0;  // distinct days holding it (0 in a layout without days)
  // The oldest and the newest day holding it, as the walk names days (it goes
  // newest first); empty in a layout without days.
  std::string first_day;
  std::string last_day;
  Place first;             // its first line in walk order
  std::string example;     // that line, at most kMaxLineBytes, its own bytes
  // Where places were asked for, and for the kMaxPlacedKinds largest kinds
  // only: its first kMaxPlaces lines in walk order, as far as kMaxPlacesInAll reached.
  std::vector<Place> places;
  bool operator==(const Kind&) const = default;
};

// The run's unknown error lines.
struct Unknown {
  int64_t lines = 0;    // every unknown error line, those of dropped kinds included
  int64_t kinds = 0;    // kinds kept (groups.size())
  int64_t dropped = 0;  // lines of kinds merged away at the cap
  std::vector<Kind> groups;  // every kind kept, most lines first, ties by first seen
  bool operator==(const Unknown&) const = default;
};

// One file's unknown error lines, grouped on the thread that scans it. Add
// the lines in file order.
class FileKinds {
 public:
  explicit FileKinds(bool keep_places = false);
  ~FileKinds();
  FileKinds(FileKinds&&) noexcept;
  FileKinds& operator=(FileKinds&&) noexcept;

  // One unknown error line (without its line end; any bytes), its 1-based
  // number in the file or 0 where lines are not numbered.
  void Add(std::string_view line, int64_t line_number);

  int64_t lines() const;  // lines added
  bool empty() const { return lines() == 0; }

 private:
  friend class RunKinds;
  struct State;
  std::unique_ptr<State> state_;
};

// The run's kinds, merged file after file in the walk's order.
class RunKinds {
 public:
  explicit RunKinds(bool keep_places = false);
  ~RunKinds();
  RunKinds(RunKinds&&) noexcept;
  RunKinds& operator=(RunKinds&&) noexcept;

  // Merges one file's kinds: file is its path as the run names it, day its
  // day directory's name (empty in a layout without days).
  void Merge(FileKinds&& file_kinds, std::string_view file, std::string_view day);

  // What was merged, largest kinds first.
  Unknown Result() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv::kinds
