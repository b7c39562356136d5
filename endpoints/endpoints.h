// The four endpoint documents compiled into the program: YAML block mappings
// from region identifier to the keys pub, vpc and classic.
#pragma once

#include <string_view>

namespace qv::endpoints {

extern const std::string_view VltConsoleEndpoints;  // control API
extern const std::string_view VltMqttEndpoints;     // control messaging brokers
extern const std::string_view DepotEndpoints;       // object storage, backup data
extern const std::string_view TandemEndpoints;      // database control, private address

}  // namespace qv::endpoints
