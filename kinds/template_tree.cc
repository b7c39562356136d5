// A token that is a mask or holds a digit branches as a wildcard, so that a
// number the masks let through cannot split a kind at the tree's top; only the
// similarity inside a leaf tells such lines apart. A token with a mask inside
// (a Java frame's Bar.baz(Bar.java:<*>)) keeps its branch: its words tell it.
#include "kinds/template_tree.h"

#include <algorithm>
#include <cmath>

#include "kinds/kinds.h"
#include "util/ascii.h"

namespace qv::kinds {
namespace {

// Affects the leaf key alone: node7 and node8 lead to the same leaf, but the group keeps the
// literal token and BestOf still counts the two as different.
bool BranchesAsWildcard(std::string_view token) {
  return token == kWildcard || std::any_of(token.begin(), token.end(), IsAsciiDigit);
}

}  // namespace

// max_groups must be at least 1: once the cap is reached, Add takes the first entry of ranked_,
// which has to exist.
TemplateTree::TemplateTree(size_t max_groups) : max_groups_(max_groups) {}

// Leaves the key in key_, which Add uses for its first lookup and again when it links a group, so
// nothing in between may rebuild it.
void TemplateTree::LeafKey(const Tokens& tokens) {
  key_.clear();
  uint32_t count = static_cast<uint32_t>(tokens.size());
  key_.append(reinterpret_cast<const char*>(&count), sizeof count);
  for (size_t i = 0; i < std::min(kLeadingTokens, tokens.size()); ++i) {
    std::string_view token = tokens.at(i);
    key_ += BranchesAsWildcard(token) ? kWildcard : token;
    // Ends each token, so that "ab", "c" and "a", "bc" give different keys.
    key_ += '\0';
  }
}

// Both lists must have the same token count, which the leaf key and the candidates_ index ensure.
// A position turned into a wildcard never turns back, and the group's leaves keep their keys.
void TemplateTree::Generalise(Group& group, const Tokens& tokens) {
  bool differs = false;
  for (size_t i = 0; i < tokens.size() && !differs; ++i) {
    std::string_view mine = group.tokens.at(i);
    differs = mine != kWildcard && mine != tokens.at(i);
  }
  if (!differs) return;
  generalised_.clear();
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string_view mine = group.tokens.at(i);
    if (i > 0) generalised_.text += ' ';
    generalised_.text += mine == tokens.at(i) ? mine : kWildcard;
    generalised_.ends.push_back(static_cast<uint32_t>(generalised_.text.size()));
  }
  // The old buffers land in generalised_ and are reused by the next change.
  std::swap(group.tokens, generalised_);
}

TemplateTree::Best TemplateTree::BestOf(const std::vector<uint32_t>& ids, const Tokens& tokens, size_t needed) const {
  Best best;
  const size_t n = tokens.size();
  for (uint32_t id : ids) {
    const Tokens& mine = groups_[id].tokens;
    if (mine.text == tokens.text) return Best{true, id, n, 0};
    size_t same = 0, wild = 0, i = 0;
    // same + (n - i) is the most this group can still reach. With 10 tokens and 5 needed, six
    // mismatches at the start leave 4, and the group is dropped.
    for (; i < n && same + (n - i) >= needed; ++i) {
      std::string_view token = mine.at(i);
      if (token == tokens.at(i)) {
        ++same;
      } else if (token == kWildcard) {
        // Counts a wildcard facing a literal; a wildcard on both sides is already in same.
        ++wild;
      }
    }
    if (i < n || same < needed) continue;
    if (!best.any || same > best.same || (same == best.same && wild > best.wild)) best = Best{true, id, same, wild};
  }
  return best;
}

TemplateTree::Added TemplateTree::Join(uint32_t id, const Tokens& tokens, int64_t weight) {
  Group& group = groups_[id];
  Generalise(group, tokens);
  // The rank contains lines, so it must come out before lines changes, or the old entry would no
  // longer be found.
  if (ranking_) ranked_.erase(RankOf(id));
  group.lines += weight;
  if (ranking_) ranked_.insert(RankOf(id));
  Added added;
  added.id = id;
  return added;
}

// Must run before the slot's tokens are overwritten, since their count finds the candidate list.
// The leaf pointers survive rehashing, and a leaf is erased only when its last group leaves it.
void TemplateTree::Evict(uint32_t id) {
  Group& group = groups_[id];
  for (Leaves::value_type* leaf : group.leaves) {
    std::vector<uint32_t>& ids = leaf->second;
    ids.erase(std::find(ids.begin(), ids.end(), id));
    if (ids.empty()) leaves_.erase(leaf->first);
  }
  group.leaves.clear();
  if (group.candidate) {
    std::vector<uint32_t>& ids = candidates_[group.tokens.size()];
    ids.erase(std::find(ids.begin(), ids.end(), id));
    group.candidate = false;
  }
}

TemplateTree::Added TemplateTree::Add(const Tokens& tokens, int64_t weight) {
  const double n = static_cast<double>(tokens.size());
  // Rounded up: 7 tokens need 4 equal ones in their own leaf and 5 in another.
  const auto needed = [n](double share) { return static_cast<size_t>(std::ceil(share * n)); };
  LeafKey(tokens);
  auto found = leaves_.find(key_);
  if (found != leaves_.end()) {
    bool full = found->second.size() >= kMaxLeafGroups;
    // With 0 needed a full leaf always gives a match, so the steps below cannot grow it past its
    // cap.
    Best best = BestOf(found->second, tokens, full ? 0 : needed(kSimilarity));
    if (best.any) return Join(best.id, tokens, weight);
  }
  if (auto others = candidates_.find(tokens.size()); others != candidates_.end()) {
    Best best = BestOf(others->second, tokens, needed(kOtherLeafSimilarity));
    if (best.any) {
      Group& group = groups_[best.id];
      // At the cap the list still joins, but its leaf is not linked, so a similar list may search
      // the candidates again.
      if (group.leaves.size() < kMaxGroupLeaves) {
        Leaves::value_type& leaf = *leaves_.try_emplace(key_).first;
        if (std::find(leaf.second.begin(), leaf.second.end(), best.id) == leaf.second.end()) {
          leaf.second.push_back(best.id);
          group.leaves.push_back(&leaf);
        }
      }
      return Join(best.id, tokens, weight);
    }
  }
  // A new group: in a slot of its own, or in the least seen one's.
  Added added;
  // Ranks all groups once, when a new group first finds the tree full; from then on each change to
  // a group updates its entry.
  if (groups_.size() >= max_groups_ && !ranking_) {
    for (uint32_t id = 0; id < groups_.size(); ++id) ranked_.insert(RankOf(id));
    ranking_ = true;
  }
  uint32_t id;
  if (groups_.size() < max_groups_) {
    id = static_cast<uint32_t>(groups_.size());
    groups_.emplace_back();
  } else {
    // On equal lines the newest goes: seq 9 ranks as -9, before seq 4 as -4.
    id = std::get<2>(*ranked_.begin());
    ranked_.erase(ranked_.begin());
    added.evicted_lines = groups_[id].lines;
    Evict(id);
  }
  Group& group = groups_[id];
  group.tokens.text.assign(tokens.text);
  group.tokens.ends.assign(tokens.ends.begin(), tokens.ends.end());
  group.lines = weight;
  group.seq = next_seq_++;
  // Looked up afresh, because Evict may have erased the leaf found above.
  Leaves::value_type& leaf = *leaves_.try_emplace(key_).first;
  leaf.second.push_back(id);
  group.leaves.push_back(&leaf);
  std::vector<uint32_t>& candidates = candidates_[tokens.size()];
  if (candidates.size() < kMaxCandidates) {
    candidates.push_back(id);
    group.candidate = true;
  }
  if (ranking_) ranked_.insert(RankOf(id));
  added.id = id;
  added.fresh = true;
  return added;
}

// Ids are slots and get reused after an eviction, so the order comes from seq.
std::vector<uint32_t> TemplateTree::InOrder() const {
  std::vector<uint32_t> ids(groups_.size());
  for (uint32_t id = 0; id < ids.size(); ++id) ids[id] = id;
  std::sort(ids.begin(), ids.end(), [this](uint32_t a, uint32_t b) { return groups_[a].seq < groups_[b].seq; });
  return ids;
}

}  // namespace qv::kinds
