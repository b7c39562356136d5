// The remote address a network finding names: the web address taken from the
// log line that carried it, as raw bytes. Pure, so any byte sequence is valid input.
#pragma once

#include <string>
#include <string_view>

namespace qv::inspect {

// The leftmost match of "http.*com/|http.*com" in line (left alternative
// preferred, "." any byte but a line feed), one trailing "/" dropped; empty when none.
std::string RemoteAddress(std::string_view line);

}  // namespace qv::inspect
