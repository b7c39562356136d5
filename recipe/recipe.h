// The recipe catalogue compiled into the program: a YAML sequence of known
// failure messages with their remedy and documentation link.
#pragma once

#include <string_view>

namespace qv::recipe {

extern const std::string_view Recipe;

}  // namespace qv::recipe
