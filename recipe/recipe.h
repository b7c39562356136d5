// The recipe catalogue compiled into the program: a YAML sequence of known
// failure messages with their remedy and documentation link.
#pragma once

#include "util/embedded_document.h"

namespace qv::recipe {

extern const EmbeddedDocument Recipe;

}  // namespace qv::recipe
