// What may lie where a log file is expected, each made on request: the one
// matrix that grepFile's tests and qv's end-to-end tests walk alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv::testing {

struct PathKind {
  std::string name;
  // Makes the kind at path, with content where it holds any; it may add
  // siblings of path named path plus a suffix.
  std::function<void(const std::string& path, const std::string& content)> make;
  bool unprivileged = false;  // it shows only to an ordinary user: root reads everything
};

// Every kind, in a fixed order.
const std::vector<PathKind>& PathKinds();

}  // namespace qv::testing
