// The endpoint tables, one per group, parsed once at start-up from the
// compiled-in documents into a value its owner hands down; every reader goes through here.
#pragma once

#include <array>
#include <string_view>

#include "network/region_info.h"

namespace qv::network {

// The service's endpoint groups, in the order the report gives them.
enum class EndpointGroup { kControlApi, kMessaging, kData, kDatabaseControl };

// The four tables, indexed by EndpointGroup; read-only once loaded.
struct EndpointTables {
  std::array<RegionInfo, 4> by_group;
};

// Parses the four endpoint documents (control API, messaging, data, database
// control, in that order); throws InternalError naming a defective one.
EndpointTables LoadEndpointTables();

// The table of group, from region to its names.
const RegionInfo& TableOf(const EndpointTables& tables, EndpointGroup group);

// The names of group in region; all empty where the table has no such region.
Endpoints EndpointsOf(const EndpointTables& tables, EndpointGroup group, std::string_view region);

// Whether the network action takes region: a key of the data group's table.
bool SupportedRegion(const EndpointTables& tables, std::string_view region);

}  // namespace qv::network
