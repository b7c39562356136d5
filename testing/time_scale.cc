#include "testing/time_scale.h"

#include <cstdlib>
#include <string>

namespace qv::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kBuildScale = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kBuildScale = 2;
#else
constexpr double kBuildScale = 1;
#endif
#else
constexpr double kBuildScale = 1;
#endif

double ReadScale() {
  const char* text = std::getenv("QV_TEST_TIME_SCALE");
  if (text == nullptr || *text == '\0') return kBuildScale;
  char* end = nullptr;
  double scale = std::strtod(text, &end);
  return *end == '\0' && scale >= 1 ? scale : kBuildScale;
}

}  // namespace

double TimeScale() {
  static const double scale = ReadScale();
  return scale;
}

double Scaled(double seconds) { return seconds * TimeScale(); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace qv::testing
