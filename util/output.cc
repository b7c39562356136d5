#include "util/output.h"

#include <cstdio>

namespace qv {

void Out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void FlushOut() { std::fflush(stdout); }

void Err(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qv
