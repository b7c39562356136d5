// Writing the whole of a text to a descriptor: the one loop over short writes,
// safe in a signal handler.
#pragma once

#include <string_view>

namespace qv {

// Writes all of text to fd, retrying interrupted and short writes and waiting
// where fd was left non-blocking (a descriptor shared with another program);
// 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view text);

}  // namespace qv
