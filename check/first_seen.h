// One problem's distinct values (its addresses, its endpoints) in the order
// the walk first met them, bounded whatever the logs hold: the first ones
// only, and once one was dropped none is added after it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qv::check {

template <typename T>
struct FirstSeen {
  std::vector<T> kept;
  bool more = false;  // a further value was seen and dropped
};

// What AddFirstSeen gives for a value neither kept before nor now.
inline constexpr size_t kNotKept = static_cast<size_t>(-1);

// Where value stands in seen.kept, same(kept, value) telling it from the rest:
// found there, or added last unless one was dropped before or fits(seen.kept,
// value) says it would not fit, which drops it and sets more.
template <typename T, typename V, typename Same, typename Fits>
size_t AddFirstSeen(FirstSeen<T>& seen, const V& value, Same same, Fits fits) {
  auto found = std::find_if(seen.kept.begin(), seen.kept.end(), [&](const T& kept) { return same(kept, value); });
  if (found != seen.kept.end()) return static_cast<size_t>(found - seen.kept.begin());
  // Past one dropped, a value that would still fit is no longer among the first.
  if (seen.more || !fits(seen.kept, value)) {
    seen.more = true;
    return kNotKept;
  }
  seen.kept.emplace_back(value);
  return seen.kept.size() - 1;
}

}  // namespace qv::check
