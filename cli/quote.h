// Double-quoted rendering of a value for error messages: control and invisible
// characters, and bytes that are not UTF-8, are escaped; other text stays as is.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// value in double quotes, escaped as option errors show it ("a\tb", "\xff").
std::string Quote(std::string_view value);

}  // namespace qv
