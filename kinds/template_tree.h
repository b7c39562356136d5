// The fixed-depth tree that groups masked token lists into templates: by token
// count, then by the leading tokens, then by the share of equal tokens within a
// leaf. Deterministic (the same additions in the same order give the same
// groups) and bounded: past its cap the least seen group gives its slot up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "kinds/tokens.h"

namespace qv::kinds {

// Leading tokens the tree branches on, below the token count.
inline constexpr size_t kLeadingTokens = 3;
// The share of a group's tokens a list must equal to join it.
inline constexpr double kSimilarity = 0.5;
// Groups a leaf holds at most: past it a list joins its most similar group, so
// that a line costs at most this many comparisons.
inline constexpr size_t kMaxLeafGroups = 128;
// A list that matches nothing in its leaf may still join a group of its token
// count whose leading tokens differ (an API's or a logger's name first) if it
// equals this share of the group's tokens; the group then also hangs in the
// list's leaf, in at most kMaxGroupLeaves leaves. The first kMaxCandidates
// groups of each token count are the ones looked at.
inline constexpr double kOtherLeafSimilarity = 0.6;
inline constexpr size_t kMaxGroupLeaves = 8;
inline constexpr size_t kMaxCandidates = 128;

class TemplateTree {
 public:
  explicit TemplateTree(size_t max_groups);

  struct Added {
    uint32_t id = 0;            // the group the tokens joined or started
    bool fresh = false;         // started: its slot's owner data is stale
    int64_t evicted_lines = 0;  // lines of the group whose slot it took
  };
  // tokens, weight lines of them, into their group.
  Added Add(const Tokens& tokens, int64_t weight);

  size_t size() const { return groups_.size(); }
  std::string_view pattern(uint32_t id) const { return groups_[id].tokens.text; }
  int64_t lines(uint32_t id) const { return groups_[id].lines; }
  uint64_t seq(uint32_t id) const { return groups_[id].seq; }
  // The groups in the order they started.
  std::vector<uint32_t> InOrder() const;

 private:
  using Leaves = std::unordered_map<std::string, std::vector<uint32_t>>;
  struct Group {
    Tokens tokens;
    int64_t lines = 0;
    uint64_t seq = 0;
    bool candidate = false;
    std::vector<Leaves::value_type*> leaves;
  };
  using Rank = std::tuple<int64_t, int64_t, uint32_t>;  // lines, -seq, id: least seen, newest first
  Rank RankOf(uint32_t id) const { return {groups_[id].lines, -static_cast<int64_t>(groups_[id].seq), id}; }
  struct Best {
    bool any = false;
    uint32_t id = 0;
    size_t same = 0;
    size_t wild = 0;
  };
  // The best of ids for tokens with at least needed equal tokens: most equal
  // tokens, then most wildcards, then the first; an equal template ends the
  // search, and a group is left as soon as it cannot reach needed.
  Best BestOf(const std::vector<uint32_t>& ids, const Tokens& tokens, size_t needed) const;
  void LeafKey(const Tokens& tokens);
  void Generalise(Group& group, const Tokens& tokens);
  Added Join(uint32_t id, const Tokens& tokens, int64_t weight);
  void Evict(uint32_t id);

  size_t max_groups_;
  uint64_t next_seq_ = 0;
  std::vector<Group> groups_;
  Leaves leaves_;
  std::unordered_map<size_t, std::vector<uint32_t>> candidates_;  // by token count
  std::string key_;     // reused for each lookup
  Tokens generalised_;  // reused where a template changes
  // Kept only once the tree is full, where it is needed.
  bool ranking_ = false;
  std::set<Rank> ranked_;
};

}  // namespace qv::kinds
