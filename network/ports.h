// The TCP ports the network action tests, each defined here only: the plan
// tests them and the report's text prints the ports its tests used.
#pragma once

#include "common/source_type.h"

namespace qv::network {

inline constexpr int kHttp = 80;      // data, plain http
inline constexpr int kHttps = 443;    // control API, data, and messaging for file and db
inline constexpr int kMqtt = 1883;    // messaging for vm
inline constexpr int kTandem = 60305; // database control

// The messaging group's port: MQTT's own for vm, https for the other types.
inline int MessagingPort(const SourceType& source_type) {
  return source_type.kind == SourceKind::kVm ? kMqtt : kHttps;
}

}  // namespace qv::network
