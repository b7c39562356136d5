// The verdict lines of the network report: which of the public and the private
// path of an endpoint group this machine can use, in the operator's words.
#pragma once

#include <string_view>

namespace qv::inspect {

// The verdict line for the control API and control messaging groups.
std::string_view twoPathVerdict(bool pub, bool vpc);

// The verdict line for the data group on port 80 or 443 (they differ only when
// both paths work).
std::string_view dataVerdict(int port, bool pub, bool vpc);

}  // namespace qv::inspect
