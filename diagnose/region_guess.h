// Which region the logs point at: a host the endpoint tables name exactly, or
// one that carries a region's identifier in a label, and the region most lines name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/evidence.h"
#include "network/result.h"
#include "network/tables.h"

namespace qv::diagnose {

// What the tables tell of one host.
struct HostPlace {
  std::optional<std::string> region;              // a region the network action takes
  std::optional<network::EndpointGroup> group;    // only for a name the tables hold exactly
  std::optional<network::NamePath> path;          // likewise
};

// An exact public or private name of a table first; else a label, or a
// dash-separated run of a label's parts, that is a region's identifier (the
// longest where several are).
HostPlace PlaceOf(const network::EndpointTables& tables, std::string_view host);

enum class ChosenBy { kOption, kLogs, kNone };

// A region and the hosts in the logs that name it, most lines first.
struct NamedRegion {
  std::string id;
  std::vector<std::string> hosts;
  int64_t lines = 0;
};

struct RegionChoice {
  std::optional<std::string> id;
  ChosenBy chosen_by = ChosenBy::kNone;
  std::vector<std::string> evidence;  // the hosts that named it in the logs
  std::vector<NamedRegion> others;    // with an option: the other regions the logs name
};

// option_region, already known to be supported, when given; else the region
// whose hosts the most lines name (the first by identifier on a tie); else none.
RegionChoice ChooseRegion(const network::EndpointTables& tables, const std::vector<check::Evidence>& evidence,
                          std::string_view option_region);

}  // namespace qv::diagnose
