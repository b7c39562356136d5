#include "probe/check.h"

#include "endpoints/endpoints.h"

namespace qv::probe {

RegionInfo VltRegionInfo;
RegionInfo VltMqttRegionInfo;
RegionInfo DepotRegionInfo;

void initRegionInfo() {
  VltRegionInfo = ParseRegionInfo("endpoints/console.yaml", endpoints::VltConsoleEndpoints);
  VltMqttRegionInfo = ParseRegionInfo("endpoints/mqtt.yaml", endpoints::VltMqttEndpoints);
  DepotRegionInfo = ParseRegionInfo("endpoints/depot.yaml", endpoints::DepotEndpoints);
}

}  // namespace qv::probe
