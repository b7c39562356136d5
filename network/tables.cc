#include "network/tables.h"

#include <array>

#include "endpoints/endpoints.h"

namespace qv::network {
namespace {

// Indexed by EndpointGroup.
std::array<RegionInfo, 4> tables;

}  // namespace

void LoadEndpointTables() {
  tables = {ParseRegionInfo(endpoints::VltConsoleEndpoints), ParseRegionInfo(endpoints::VltMqttEndpoints),
            ParseRegionInfo(endpoints::DepotEndpoints), ParseRegionInfo(endpoints::TandemEndpoints)};
}

const RegionInfo& TableOf(EndpointGroup group) { return tables.at(static_cast<size_t>(group)); }

Endpoints EndpointsOf(EndpointGroup group, std::string_view region) { return Lookup(TableOf(group), region); }

bool SupportedRegion(std::string_view region) { return TableOf(EndpointGroup::kData).contains(region); }

}  // namespace qv::network
