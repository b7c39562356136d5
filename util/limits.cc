#include "util/limits.h"

#include <sys/resource.h>

#include <cerrno>

namespace qv {

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // Nothing to do on failure: the run works within the lower limit, only slower.
  setrlimit(RLIMIT_NOFILE, &limit);
}

bool IsShortage(int err) {
  return err == EMFILE || err == ENFILE || err == EAGAIN || err == ENOMEM || err == ENOBUFS;
}

}  // namespace qv
