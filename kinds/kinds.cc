// A file's lines are grouped as they come, with the buffers of one line reused
// for the next, so a line of a kind already seen allocates nothing (but its
// place, where places are kept). The run then adds each file kind's template
// as one line weighted by its count, so grouping a run costs its kinds, not
// its lines.
#include "kinds/kinds.h"

#include <algorithm>

#include "kinds/message.h"
#include "kinds/template_tree.h"
#include "kinds/tokens.h"

namespace qv::kinds {

// lines counts each line given to Add and is not reduced when the tree evicts a kind; the evicted
// lines are also summed in dropped.
struct FileKinds::State {
  explicit State(bool keep) : keep_places(keep), tree(kMaxKinds) {}
  struct Group {
    int64_t first_line = 0;
    std::string example;
    std::vector<int64_t> places;
  };
  bool keep_places;
  int64_t lines = 0;
  int64_t dropped = 0;
  // The sum of places.size() over groups, so code that grows or clears a group's places must
  // adjust it as well.
  size_t places = 0;  // kept in all
  TemplateTree tree;
  // A slot can come back under the id of an evicted kind and then holds the old kind's data until
  // a fresh add resets it.
  std::vector<Group> groups;  // by the tree's ids
  std::string scratch;
  Tokens tokens;
};

FileKinds::FileKinds(bool keep_places) : state_(std::make_unique<State>(keep_places)) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
FileKinds::~FileKinds() = default;
FileKinds::FileKinds(FileKinds&&) noexcept = default;
FileKinds& FileKinds::operator=(FileKinds&&) noexcept = default;

void FileKinds::Add(std::string_view line, int64_t line_number) {
  State& s = *state_;
  ++s.lines;
  line = line.substr(0, kMaxLineBytes);
  MaskTokens(MessageOf(line, s.scratch), s.tokens);
  TemplateTree::Added added = s.tree.Add(s.tokens, 1);
  s.dropped += added.evicted_lines;
  if (added.id >= s.groups.size()) s.groups.resize(added.id + 1);
  // Taken only after the resize, which may move the groups and would leave an earlier reference
  // dangling.
  State::Group& group = s.groups[added.id];
  if (added.fresh) {
    group.first_line = line_number;
    group.example.assign(line);
    // Gives the old kind's places back to the total before they are cleared; for a slot never used
    // this subtracts 0.
    s.places -= group.places.size();
    group.places.clear();
    // clear() keeps the capacity, so a reused slot asks to release it; otherwise memory could
    // outgrow what the places total accounts for.
    if (added.evicted_lines > 0) group.places.shrink_to_fit();
  }
  if (s.keep_places && group.places.size() < kMaxPlaces && s.places < kMaxPlacesInAll) {
    group.places.push_back(line_number);
    ++s.places;
  }
}

// A moved-from object has no state and reads as empty, which lets Merge and empty() accept it. Add
// has no such check and needs a live object.
int64_t FileKinds::lines() const { return state_ ? state_->lines : 0; }

struct RunKinds::State {
  explicit State(bool keep) : keep_places(keep), tree(kMaxKinds) {}
  struct PlaceRef {
    // An index into State::files, so that a place costs no copy of the path; Result turns it back
    // into the name.
    uint32_t file = 0;
    int64_t line = 0;
  };
  struct Group {
    PlaceRef first;
    std::string example;
    int64_t days_seen = 0;
    std::string first_day;
    std::string last_day;
    std::vector<PlaceRef> places;
    // The merge whose places start at merge_start, so that the places of one
    // file's several kinds joining this one stay in line order.
    int64_t merge = -1;
    size_t merge_start = 0;
  };
  bool keep_places;
  int64_t lines = 0;
  int64_t dropped = 0;
  int64_t merges = 0;
  size_t places = 0;  // kept in all
  TemplateTree tree;
  std::vector<Group> groups;  // by the tree's ids
  std::vector<std::string> files;  // the files places name
  Tokens tokens;
};

RunKinds::RunKinds(bool keep_places) : state_(std::make_unique<State>(keep_places)) {}
RunKinds::~RunKinds() = default;
RunKinds::RunKinds(RunKinds&&) noexcept = default;
RunKinds& RunKinds::operator=(RunKinds&&) noexcept = default;

void RunKinds::Merge(FileKinds&& file_kinds, std::string_view file, std::string_view day) {
  // A file without lines returns before it takes a merge number or an entry in files.
  if (!file_kinds.state_ || file_kinds.state_->lines == 0) return;
  State& s = *state_;
  FileKinds::State& f = *file_kinds.state_;
  s.lines += f.lines;
  s.dropped += f.dropped;
  const int64_t merge = s.merges++;
  const uint32_t file_id = static_cast<uint32_t>(s.files.size());
  s.files.emplace_back(file);
  for (uint32_t id : f.tree.InOrder()) {
    FileKinds::State::Group& from = f.groups[id];
    SplitTemplate(f.tree.pattern(id), s.tokens);
    TemplateTree::Added added = s.tree.Add(s.tokens, f.tree.lines(id));
    s.dropped += added.evicted_lines;
    if (added.id >= s.groups.size()) s.groups.resize(added.id + 1);
    State::Group& group = s.groups[added.id];
    if (added.fresh) {
      // Must precede the reset, which empties places. The reset also clears the day fields and
      // sets merge back to -1, so the new kind starts its own range below.
      s.places -= group.places.size();
      group = State::Group{};
      group.first = {file_id, from.first_line};
      group.example = std::move(from.example);
    }
    // Only the day stored last is compared, so this relies on files arriving grouped by day,
    // newest first. Days 17, 17, 16 give last_day 17, first_day 16 and days_seen 2.
    if (!day.empty()) {
      if (group.days_seen == 0) {
        group.last_day = std::string(day);
        group.first_day = std::string(day);
        group.days_seen = 1;
      } else if (group.first_day != day) {
        group.first_day = std::string(day);
        ++group.days_seen;
      }
    }
    if (!s.keep_places || from.places.empty()) continue;
    if (group.merge != merge) {
      group.merge = merge;
      group.merge_start = group.places.size();
    }
    // A group filled by earlier files takes no more. One filled partly by this file goes on, since
    // a later kind may bring smaller line numbers that displace larger ones at the cut below.
    if (group.places.size() >= kMaxPlaces && group.merge_start >= group.places.size()) continue;
    const size_t before = group.places.size();
    size_t middle = group.places.size();
    for (int64_t line : from.places) {
      // s.places is updated only after the cut, so the places appended in this loop are added to
      // it for the check.
      if (s.places + (group.places.size() - before) >= kMaxPlacesInAll) break;
      group.places.push_back({file_id, line});
    }
    // Both ranges come from the same file and are already in line order, so comparing line numbers
    // is enough; places of earlier files lie before merge_start and stay put.
    std::inplace_merge(group.places.begin() + static_cast<ptrdiff_t>(group.merge_start),
                       group.places.begin() + static_cast<ptrdiff_t>(middle), group.places.end(),
                       [](const State::PlaceRef& a, const State::PlaceRef& b) { return a.line < b.line; });
    if (group.places.size() > kMaxPlaces) group.places.resize(kMaxPlaces);
    s.places = s.places + group.places.size() - before;
  }
}

Unknown RunKinds::Result() const {
  const State& s = *state_;
  Unknown unknown;
  unknown.lines = s.lines;
  unknown.dropped = s.dropped;
  std::vector<uint32_t> ids = s.tree.InOrder();
  // Stable, so kinds with equal counts keep the order InOrder gave them.
  std::stable_sort(ids.begin(), ids.end(),
                   [&s](uint32_t a, uint32_t b) { return s.tree.lines(a) > s.tree.lines(b); });
  unknown.groups.reserve(ids.size());
  for (uint32_t id : ids) {
    const State::Group& group = s.groups[id];
    Kind kind;
    kind.pattern = std::string(s.tree.pattern(id));
    kind.lines = s.tree.lines(id);
    kind.days_seen = group.days_seen;
    kind.first_day = group.first_day;
    kind.last_day = group.last_day;
    kind.first = Place{s.files[group.first.file], group.first.line};
    kind.example = group.example;
    // The size is read before the push, so it is this kind's rank from 0: ranks 0 to 99 get
    // places, later kinds only their first one.
    if (unknown.groups.size() < kMaxPlacedKinds) {
      kind.places.reserve(group.places.size());
      for (const State::PlaceRef& place : group.places) kind.places.push_back(Place{s.files[place.file], place.line});
    }
    unknown.groups.push_back(std::move(kind));
  }
  unknown.kinds = static_cast<int64_t>(unknown.groups.size());
  return unknown;
}

}  // namespace qv::kinds
