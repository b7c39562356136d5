#include "probe/check.h"

#include "endpoints/endpoints.h"

namespace qv::probe {

RegionInfo VltRegionInfo;
RegionInfo VltMqttRegionInfo;
RegionInfo DepotRegionInfo;

void initRegionInfo() {
  VltRegionInfo = ParseRegionInfo(endpoints::VltConsoleEndpoints);
  VltMqttRegionInfo = ParseRegionInfo(endpoints::VltMqttEndpoints);
  DepotRegionInfo = ParseRegionInfo(endpoints::DepotEndpoints);
}

}  // namespace qv::probe
