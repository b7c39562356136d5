#include "endpoints/region_info.h"

#include <yaml-cpp/yaml.h>

namespace qv {
namespace {

// An empty value reads as null; keys the record has no field for are ignored.
std::string Field(const YAML::Node& record, const char* key) {
  YAML::Node value = record[key];
  if (!value || value.IsNull()) return "";
  return value.as<std::string>();
}

}  // namespace

RegionInfo ParseRegionInfo(std::string_view what, std::string_view document) {
  try {
    YAML::Node root = YAML::Load(std::string(document));
    RegionInfo table;
    if (root.IsNull()) return table;
    if (!root.IsMap()) throw YAML::Exception(YAML::Mark::null_mark(), "not a mapping");
    for (const auto& entry : root) {
      const YAML::Node& record = entry.second;
      Endpoints endpoints;
      if (record.IsMap()) {
        endpoints = {Field(record, "pub"), Field(record, "vpc"), Field(record, "classic")};
      } else if (!record.IsNull()) {
        throw YAML::Exception(record.Mark(), "region record is not a mapping");
      }
      table[entry.first.as<std::string>()] = std::move(endpoints);
    }
    return table;
  } catch (const YAML::Exception& e) {
    throw InternalError{std::string(what) + ": " + e.what()};
  }
}

Endpoints Lookup(const RegionInfo& table, std::string_view region) {
  auto it = table.find(region);
  return it == table.end() ? Endpoints{} : it->second;
}

}  // namespace qv
