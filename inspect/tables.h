// The endpoint tables the network check reads, loaded once at start-up.
#pragma once

#include "endpoints/region_info.h"

namespace qv::inspect {

extern RegionInfo VltRegionInfo;      // control API
extern RegionInfo VltMqttRegionInfo;  // control messaging
extern RegionInfo DepotRegionInfo;    // object storage (backup data)
extern RegionInfo TandemRegionInfo;   // database control, private address

// Parses the four compiled-in endpoint documents, in that order.
void initRegionInfo();

}  // namespace qv::inspect
