#include "inspect/precheck.h"

namespace qv::inspect {

void VltCheck(std::string_view, std::string_view) {}

}  // namespace qv::inspect
