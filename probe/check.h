// The copy of the endpoint tables that region validation reads; only its
// Depot key set is used, as the set of supported regions.
#pragma once

#include "endpoints/region_info.h"

namespace qv::probe {

extern RegionInfo VltRegionInfo;
extern RegionInfo VltMqttRegionInfo;
extern RegionInfo DepotRegionInfo;

// Parses the Console, MQTT and Depot documents, in that order.
void initRegionInfo();

}  // namespace qv::probe
