// Repeats a system call that a signal interrupted before it did anything: the
// one retry loop, as fmt's FMT_RETRY, so no call site writes its own.
#pragma once

#include <cerrno>

namespace qv {

// Calls call() until it returns anything but -1 with errno EINTR.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace qv
