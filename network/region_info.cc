#include "network/region_info.h"

#include "document/yaml_document.h"

namespace qv::network {

RegionInfo ParseRegionInfo(const EmbeddedDocument& document) {
  return ParseDocument(document, [](const YAML::Node& root) {
    RegionInfo table;
    if (root.IsNull()) return table;
    if (!root.IsMap()) throw YAML::Exception(root.Mark(), "not a mapping");
    for (const auto& entry : root) {
      const YAML::Node& record = entry.second;
      if (!record.IsMap() && !record.IsNull()) {
        throw YAML::Exception(record.Mark(), "region record is not a mapping");
      }
      table[entry.first.as<std::string>()] = {
          TextField(record, "pub"), TextField(record, "vpc"), TextField(record, "classic")};
    }
    return table;
  });
}

Endpoints Lookup(const RegionInfo& table, std::string_view region) {
  auto it = table.find(region);
  return it == table.end() ? Endpoints{} : it->second;
}

}  // namespace qv::network
