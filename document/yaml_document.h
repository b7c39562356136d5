// Reading the compiled-in YAML documents: a defect in one is a defect of the
// build, reported as an InternalError that names the document.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>
#include <string_view>

#include "util/embedded_document.h"
#include "util/error.h"

namespace qv {

// The text under key, or empty when the key is absent or its value empty.
std::string TextField(const YAML::Node& record, const char* key);

// Parses document and hands the root to build; any YAML error, in parsing or
// in build, becomes an InternalError naming the document.
template <typename Build>
auto ParseDocument(const EmbeddedDocument& document, Build build) {
  try {
    return build(YAML::Load(std::string(document.text)));
  } catch (const YAML::Exception& e) {
    throw InternalError(std::string(document.name) + ": " + e.what());
  }
}

}  // namespace qv
