// The four endpoint documents compiled into the program: YAML block mappings
// from region identifier to the keys pub, vpc and classic.
#pragma once

#include "util/embedded_document.h"

namespace qv::endpoints {

extern const EmbeddedDocument VltConsoleEndpoints;  // control API
extern const EmbeddedDocument VltMqttEndpoints;     // messaging (MQTT) brokers
extern const EmbeddedDocument DepotEndpoints;       // object storage, backup data
extern const EmbeddedDocument TandemEndpoints;      // database control, private address

}  // namespace qv::endpoints
