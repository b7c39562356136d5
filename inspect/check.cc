#include "inspect/check.h"

namespace qv::inspect {

void Check(std::string_view, std::string_view) {}

}  // namespace qv::inspect
