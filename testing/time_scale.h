// The one factor by which tests stretch their wall-clock bounds where the code
// runs slower than on a plain build: under emulation or the sanitizers.
#pragma once

#include <chrono>

namespace qv::testing {

// $QV_TEST_TIME_SCALE where it is a number of at least 1 (`make test-arm64`
// sets it); otherwise 2 in a sanitizer build, else 1.
double TimeScale();

// seconds stretched by TimeScale(): for the part of a bound that is the
// machine's own speed, not a limit the code under test keeps to.
double Scaled(double seconds);

// Seconds gone by on the steady clock since start.
double SecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace qv::testing
