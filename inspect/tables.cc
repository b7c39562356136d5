/*
 * Defines the global endpoint tables and fills them from the compiled-in documents. Until
 * initRegionInfo has run they are merely default-constructed, so it must precede their readers.
 */
#include "inspect/tables.h"

#include "endpoints/endpoints.h"

namespace qv::inspect {

RegionInfo VltRegionInfo;
RegionInfo VltMqttRegionInfo;
RegionInfo DepotRegionInfo;
RegionInfo TandemRegionInfo;

void initRegionInfo() {
  VltRegionInfo = ParseRegionInfo(endpoints::VltConsoleEndpoints);
  VltMqttRegionInfo = ParseRegionInfo(endpoints::VltMqttEndpoints);
  DepotRegionInfo = ParseRegionInfo(endpoints::DepotEndpoints);
  TandemRegionInfo = ParseRegionInfo(endpoints::TandemEndpoints);
}

}  // namespace qv::inspect
