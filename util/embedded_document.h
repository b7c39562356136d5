// A document compiled into the program, labelled with the source file it came
// from, so that a defect found while loading it names that file.
#pragma once

#include <string_view>

namespace qv {

struct EmbeddedDocument {
  std::string_view name;  // e.g. "endpoints/console.yaml"
  std::string_view text;
};

}  // namespace qv
