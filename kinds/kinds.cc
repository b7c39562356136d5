// First cut: each distinct line (its first kMaxLineBytes) is a kind of its own.
// The template grouping replaces it.
#include "kinds/kinds.h"

#include <algorithm>
#include <map>

namespace qv::kinds {

struct FileKinds::State {
  bool keep_places = false;
  int64_t lines = 0;
  struct Entry {
    int64_t lines = 0;
    int64_t first_line = 0;
    std::vector<int64_t> places;
    size_t order = 0;
  };
  std::map<std::string, Entry> entries;
};

FileKinds::FileKinds(bool keep_places) : state_(std::make_unique<State>()) { state_->keep_places = keep_places; }
FileKinds::~FileKinds() = default;
FileKinds::FileKinds(FileKinds&&) noexcept = default;
FileKinds& FileKinds::operator=(FileKinds&&) noexcept = default;

void FileKinds::Add(std::string_view line, int64_t line_number) {
  ++state_->lines;
  auto [it, fresh] = state_->entries.try_emplace(std::string(line.substr(0, kMaxLineBytes)));
  if (fresh) {
    it->second.first_line = line_number;
    it->second.order = state_->entries.size();
  }
  ++it->second.lines;
  if (state_->keep_places && it->second.places.size() < kMaxPlaces) it->second.places.push_back(line_number);
}

int64_t FileKinds::lines() const { return state_ ? state_->lines : 0; }

struct RunKinds::State {
  bool keep_places = false;
  std::map<std::string, Kind> kinds;
  std::map<std::string, size_t> order;
  int64_t lines = 0;
};

RunKinds::RunKinds(bool keep_places) : state_(std::make_unique<State>()) { state_->keep_places = keep_places; }
RunKinds::~RunKinds() = default;
RunKinds::RunKinds(RunKinds&&) noexcept = default;
RunKinds& RunKinds::operator=(RunKinds&&) noexcept = default;

void RunKinds::Merge(FileKinds&& file_kinds, std::string_view file, std::string_view day) {
  if (!file_kinds.state_) return;
  std::vector<std::pair<size_t, const std::string*>> ordered;
  for (const auto& [text, entry] : file_kinds.state_->entries) ordered.emplace_back(entry.order, &text);
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [unused, text] : ordered) {
    const auto& entry = file_kinds.state_->entries.at(*text);
    state_->lines += entry.lines;
    auto [it, fresh] = state_->kinds.try_emplace(*text);
    Kind& kind = it->second;
    if (fresh) {
      state_->order[*text] = state_->order.size();
      kind.pattern = *text;
      kind.example = *text;
      kind.first = Place{std::string(file), entry.first_line};
      kind.last_day = std::string(day);
    }
    if (!day.empty() && kind.first_day != day) {
      kind.first_day = std::string(day);
      ++kind.days_seen;
    }
    kind.lines += entry.lines;
    for (int64_t line : entry.places) {
      if (kind.places.size() >= kMaxPlaces) break;
      kind.places.push_back(Place{std::string(file), line});
    }
  }
}

Unknown RunKinds::Result() const {
  Unknown unknown;
  unknown.lines = state_->lines;
  for (const auto& [text, kind] : state_->kinds) unknown.groups.push_back(kind);
  std::stable_sort(unknown.groups.begin(), unknown.groups.end(), [this](const Kind& a, const Kind& b) {
    if (a.lines != b.lines) return a.lines > b.lines;
    return state_->order.at(a.pattern) < state_->order.at(b.pattern);
  });
  unknown.kinds = static_cast<int64_t>(unknown.groups.size());
  return unknown;
}

}  // namespace qv::kinds
