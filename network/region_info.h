// Per-region endpoint names and the table from region identifier to them,
// parsed from one endpoint document. Shared by every package that loads one.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "util/embedded_document.h"
#include "util/error.h"

namespace qv::network {

// The names of one endpoint group in one region; each may be empty.
struct Endpoints {
  std::string Pub;      // over the public internet
  std::string Vpc;      // over a private line
  std::string Classic;  // the older classic network; loaded, never used

  bool operator==(const Endpoints&) const = default;
};

using RegionInfo = std::map<std::string, Endpoints, std::less<>>;

// Parses an endpoint document; throws InternalError naming it on failure.
RegionInfo ParseRegionInfo(const EmbeddedDocument& document);

// The record of region, or all-empty names when region is no key.
Endpoints Lookup(const RegionInfo& table, std::string_view region);

}  // namespace qv::network
