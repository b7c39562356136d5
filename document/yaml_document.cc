#include "document/yaml_document.h"

namespace qv {

std::string TextField(const YAML::Node& record, const char* key) {
  YAML::Node value = record[key];
  if (!value || value.IsNull()) return "";
  return value.as<std::string>();
}

}  // namespace qv
