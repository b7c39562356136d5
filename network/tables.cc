#include "network/tables.h"

#include "endpoints/endpoints.h"

namespace qv::network {

EndpointTables LoadEndpointTables() {
  return {{ParseRegionInfo(endpoints::VltConsoleEndpoints), ParseRegionInfo(endpoints::VltMqttEndpoints),
           ParseRegionInfo(endpoints::DepotEndpoints), ParseRegionInfo(endpoints::TandemEndpoints)}};
}

const RegionInfo& TableOf(const EndpointTables& tables, EndpointGroup group) {
  return tables.by_group.at(static_cast<size_t>(group));
}

Endpoints EndpointsOf(const EndpointTables& tables, EndpointGroup group, std::string_view region) {
  return Lookup(TableOf(tables, group), region);
}

bool SupportedRegion(const EndpointTables& tables, std::string_view region) {
  return TableOf(tables, EndpointGroup::kData).contains(region);
}

}  // namespace qv::network
