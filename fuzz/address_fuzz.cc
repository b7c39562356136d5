// The remote address of a network finding, on any bytes: never a crash, and
// always what a plain search by hand gives for "http.*com/|http.*com" (leftmost
// start, the "/" form preferred there, greedy, no match across a line feed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check/address.h"

namespace {

// The match by hand, with its one trailing "/" dropped.
std::string ExpectedAddress(std::string_view text) {
  for (size_t start = text.find("http"); start != std::string_view::npos;
       start = text.find("http", start + 1)) {
    std::string_view line = text.substr(start, text.find('\n', start) - start);
    // The wildcard may match nothing: "com" can follow "http" at once.
    size_t with_slash = line.rfind("com/");
    if (with_slash != std::string_view::npos && with_slash >= 4) {
      return std::string(line.substr(0, with_slash + 3));
    }
    size_t bare = line.rfind("com");
    if (bare != std::string_view::npos && bare >= 4) return std::string(line.substr(0, bare + 3));
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (qv::check::RemoteAddress(line) != ExpectedAddress(line)) std::abort();
  return 0;
}
