#include "net/ares_lookup.h"

#include <ares.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace qv::net {

struct AresLookups {
  ares_channel channel = nullptr;  // null when the configuration did not load
  int init_status = ARES_SUCCESS;
  bool library = false;
  std::vector<pollfd> sockets;  // what c-ares waits on, as it last said
};

namespace {

// c-ares says when it opens or closes a socket and what it waits for on it.
// 1.18 (Debian 12's) already has this callback; asking for the sockets instead
// (ares_getsock) is deprecated in later versions, and misses any past the 16th.
void OnSocketState(void* data, ares_socket_t fd, int readable, int writable) {
  std::vector<pollfd>& sockets = static_cast<AresLookups*>(data)->sockets;
  auto known = std::find_if(sockets.begin(), sockets.end(), [&](const pollfd& p) { return p.fd == fd; });
  short events = static_cast<short>((readable != 0 ? POLLIN : 0) | (writable != 0 ? POLLOUT : 0));
  if (events == 0) {
    if (known != sockets.end()) sockets.erase(known);
  } else if (known != sockets.end()) {
    known->events = events;
  } else {
    sockets.push_back({fd, events, 0});
  }
}

// c-ares's status in the words the client's own logs use for the same failure.
std::string LookupError(int status) {
  switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
      return "no such host";
    case ARES_ETIMEOUT:
    case ARES_ECANCELLED:
    case ARES_EDESTRUCTION:
      return "i/o timeout";
  }
  std::string text = ares_strerror(status);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void OnAddrInfo(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  NameLookup& lookup = *static_cast<NameLookup*>(arg);
  lookup.done = true;
  if (status != ARES_SUCCESS) lookup.error = LookupError(status);
  for (ares_addrinfo_node* node = result ? result->nodes : nullptr; node; node = node->ai_next) {
    if (node->ai_family != AF_INET && node->ai_family != AF_INET6) continue;
    if (node->ai_addrlen <= 0 || static_cast<size_t>(node->ai_addrlen) > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, node->ai_addr, static_cast<size_t>(node->ai_addrlen));
    address.length = static_cast<socklen_t>(node->ai_addrlen);
    lookup.addresses.push_back(address);
  }
  if (lookup.addresses.empty() && lookup.error.empty()) lookup.error = "no such host";
  if (result) ares_freeaddrinfo(result);
}

}  // namespace

void CloseAresLookups(AresLookups* ares) {
  if (ares->channel != nullptr) {
    ares_cancel(ares->channel);
    ares_destroy(ares->channel);
  }
  if (ares->library) ares_library_cleanup();
  delete ares;
}

AresLookupsPtr OpenAresLookups() {
  AresLookupsPtr ares(new AresLookups);
  int status = ares_library_init(ARES_LIB_INIT_ALL);
  if (status == ARES_SUCCESS) {
    ares->library = true;
    // The system's configuration, as ares_init (deprecated in later c-ares)
    // reads it, plus the callback.
    ares_options options{};
    options.sock_state_cb = OnSocketState;
    options.sock_state_cb_data = ares.get();
    status = ares_init_options(&ares->channel, &options, ARES_OPT_SOCK_STATE_CB);
  }
  if (status != ARES_SUCCESS) ares->channel = nullptr;
  ares->init_status = status;
  return ares;
}

void StartAresLookup(AresLookups& ares, NameLookup& lookup) {
  if (ares.channel == nullptr) {
    lookup.done = true;
    lookup.error = LookupError(ares.init_status);
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // No service name: c-ares would look one up in the services database.
  ares_getaddrinfo(ares.channel, lookup.name.c_str(), nullptr, &hints, OnAddrInfo, &lookup);
}

void AddAresFds(AresLookups& ares, std::vector<pollfd>& fds) {
  fds.insert(fds.end(), ares.sockets.begin(), ares.sockets.end());
}

void ProcessAres(AresLookups& ares, const std::vector<pollfd>& fds) {
  if (ares.channel == nullptr) return;
  for (const pollfd& fd : fds) {
    if (fd.revents == 0 || (fd.revents & POLLNVAL) != 0) continue;
    bool readable = (fd.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    bool writable = (fd.revents & POLLOUT) != 0;
    ares_process_fd(ares.channel, readable ? fd.fd : ARES_SOCKET_BAD,
                    writable ? fd.fd : ARES_SOCKET_BAD);
  }
  // Neither socket: only the retry and give-up timers.
  ares_process_fd(ares.channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

std::chrono::milliseconds AresWait(AresLookups& ares, std::chrono::milliseconds limit) {
  if (ares.channel == nullptr) return limit;
  timeval most{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  timeval wait{};
  timeval* next = ares_timeout(ares.channel, &most, &wait);
  if (next == nullptr) return limit;
  // Rounded up, so a wait shorter than a millisecond does not spin.
  return std::chrono::milliseconds(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
}

void CancelAresLookups(AresLookups& ares) {
  if (ares.channel != nullptr) ares_cancel(ares.channel);
}

}  // namespace qv::net

// The static program must not carry glibc's services-database functions: they
// load NSS modules at run time. c-ares refers to these two only to translate a
// service name (StartAresLookup passes none) and in ares_getnameinfo (never
// called); these definitions keep glibc's out of the link and fail if reached.
extern "C" servent* getservbyname(const char* /*name*/, const char* /*proto*/) {
  errno = ENOENT;
  return nullptr;
}

extern "C" int getservbyport_r(int /*port*/, const char* /*proto*/, servent* /*result_buf*/,
                               char* /*buf*/, size_t /*buflen*/, servent** result) {
  *result = nullptr;
  return ENOENT;
}
