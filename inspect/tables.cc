#include "inspect/tables.h"

#include "endpoints/endpoints.h"

namespace qv::inspect {

RegionInfo VltRegionInfo;
RegionInfo VltMqttRegionInfo;
RegionInfo DepotRegionInfo;
RegionInfo TandemRegionInfo;

void initRegionInfo() {
  VltRegionInfo = ParseRegionInfo("endpoints/console.yaml", endpoints::VltConsoleEndpoints);
  VltMqttRegionInfo = ParseRegionInfo("endpoints/mqtt.yaml", endpoints::VltMqttEndpoints);
  DepotRegionInfo = ParseRegionInfo("endpoints/depot.yaml", endpoints::DepotEndpoints);
  TandemRegionInfo = ParseRegionInfo("endpoints/tandem.yaml", endpoints::TandemEndpoints);
}

}  // namespace qv::inspect
