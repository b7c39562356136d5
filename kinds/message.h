// A log line's message: what stands after the timestamps, level, source tags
// and pid every line of a log starts with, or the message fields of a JSON or
// logfmt line. Never fails: a line of no known shape is its own message.
#pragma once

#include <string>
#include <string_view>

namespace qv::kinds {

// The message of line: a view into line, or into scratch where it had to be
// put together (JSON and logfmt fields, their escapes undone), so scratch must
// outlive the view. Any bytes.
std::string_view MessageOf(std::string_view line, std::string& scratch);

}  // namespace qv::kinds
