// One name lookup and what it gave, the one interface every way of looking
// names up offers, the address an IP literal stands for, and how qv writes an
// address with its port.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net {

// One socket address, ready for connect() once its port is set and its zone
// applied.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  // An IPv6 literal's zone as written after its "%" ("eth0", "2"), empty for
  // none: which interface it names is a fact of the moment of connecting, and
  // a name no interface has is still the address the logs gave.
  std::string zone;
};

// One name to resolve; filled in when the lookup ends, whatever the outcome.
struct NameLookup {
  std::string name;
  bool done = false;
  std::vector<SocketAddress> addresses;  // port 0; empty when the lookup failed
  std::string error;                     // why there are no addresses
  // Set when the lookup never ran for want of a descriptor or process of qv's
  // own, and why: its outcome says nothing about the name.
  std::string shortage;
};

// Name lookups driven from the caller's poll loop. Destroying one cancels what
// is pending (each such NameLookup ends with an error) and releases every
// process and socket it holds.
class Lookups {
 public:
  virtual ~Lookups() = default;

  // Starts resolving lookup.name to IPv4 and IPv6 stream addresses, in the
  // order they are best tried. lookup must stay where it is until it is done;
  // it may be done before this returns.
  virtual void Start(NameLookup& lookup) = 0;

  // Appends the descriptors the lookups wait on to fds.
  virtual void AddFds(std::vector<pollfd>& fds) = 0;

  // Handles these lookups' entries of fds (as left by poll) and their own
  // timers; ends the lookups whose answer came or whose tries ran out.
  virtual void Process(const std::vector<pollfd>& fds) = 0;

  // How long the caller may sleep before Process must look again, at most limit.
  virtual std::chrono::milliseconds Wait(std::chrono::milliseconds limit) = 0;

  // Ends every pending lookup: one whose answer has come, and waits unread,
  // takes it; every other ends with the error "i/o timeout". Starts no lookup.
  virtual void Cancel() = 0;
};

// The address text spells when it is an IPv4 or IPv6 literal (port 0), for
// names, getent's output, a log line's bracketed host and tests alike.
// An IPv6 literal may carry a zone, "fe80::1%eth0": one or more letters,
// digits, "_", "." or "-", kept as written.
std::optional<SocketAddress> ParseAddress(std::string_view text);

// Sets the scope of an address with a zone to the interface the zone names (by
// name, else by index); 0, or ENODEV where no interface of this host has it,
// or the error that kept it from being looked up (a shortage of descriptors).
int ApplyZone(SocketAddress& address);

// Sets the TCP port of an IPv4 or IPv6 address.
void SetPort(SocketAddress& address, int port);

// The IPv4 or IPv6 address as inet_ntop writes it, and its zone, without the
// port: "fe80::1%eth0".
std::string AddressText(const SocketAddress& address);

// "host:port", with host in square brackets when it contains a colon: a
// name, a literal or AddressText's form. The one way qv writes an address
// with its port.
std::string AddressForm(std::string_view host, int port);

// The address with its port, in AddressForm: "192.0.2.10:80",
// "[2001:db8::10]:80", "[fe80::1%eth0]:443".
std::string AddressPortText(const SocketAddress& address);

}  // namespace qv::net
