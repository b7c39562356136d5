// Texts with named holes ("{path}"), filled in one pass: each language words a
// report line its own way and puts the values where its grammar wants them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

using FillValue = std::pair<std::string_view, std::string_view>;  // hole name, value

// pattern with each "{name}" replaced by its value. Values are copied as they
// are, never read as patterns: a path holding "{day}" stays itself. A hole
// without a value is a defect of the pattern and throws InternalError.
std::string Fill(std::string_view pattern, std::initializer_list<FillValue> values);

// n for a hole a reader counts by: its digits in threes, "1,234,567".
std::string Grouped(int64_t n);

}  // namespace qv
