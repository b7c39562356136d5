// A small DNS server for tests in the sandbox: answers A and AAAA queries on
// ip:53 (UDP) from a table, and refuses, fails or ignores them per name and type.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv::testing {

// What the server does with one query.
enum class DnsReply { kAnswer, kRefuse, kServFail, kDrop };

struct DnsName {
  std::string name;                    // any case; "*.corp.example": every name below corp.example
  std::vector<std::string> addresses;  // the IPv4 ones answer A queries, the IPv6 ones AAAA
  DnsReply a = DnsReply::kAnswer;
  DnsReply aaaa = DnsReply::kAnswer;
};

struct DnsServer;
struct DnsServerStop {
  void operator()(DnsServer* server) const;
};
// Dropping the server stops its thread and closes its socket.
using DnsServerPtr = std::unique_ptr<DnsServer, DnsServerStop>;

// Serves names on ip:53 from a thread of its own. A name not in the table is
// answered "no such name"; a name there without addresses of the asked type,
// or a query of another type, gets an empty answer. Throws if ip:53 cannot be bound.
DnsServerPtr StartDnsServer(const std::string& ip, std::vector<DnsName> names);

}  // namespace qv::testing
