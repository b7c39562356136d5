#include "net/ares_lookup.h"

#include <ares.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "util/ascii.h"
#include "util/c_handle.h"
#include "util/eintr.h"

namespace qv::net {

namespace {

// c-ares says when it opens or closes a socket and what it waits for on it.
// 1.18 (Debian 12's) already has this callback; asking for the sockets instead
// (ares_getsock) is deprecated in later versions, and misses any past the 16th.
void OnSocketState(void* data, ares_socket_t fd, int readable, int writable) {
  std::vector<pollfd>& sockets = *static_cast<std::vector<pollfd>*>(data);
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
  return AsciiLowered(ares_strerror(status));
}

void OnAddrInfo(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  const CHandle<ares_addrinfo, ares_freeaddrinfo> owned(result);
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
}

// Ends what is pending on channel, each lookup told it was cancelled, and frees it.
void DestroyChannel(ares_channel channel) {
  ares_cancel(channel);
  ares_destroy(channel);
}
using Channel = CHandle<std::remove_pointer_t<ares_channel>, DestroyChannel>;

class AresLookups final : public Lookups {
 public:
  AresLookups() {
    int status = ares_library_init(ARES_LIB_INIT_ALL);
    if (status == ARES_SUCCESS) {
      library_ = true;
      // The system's configuration, as ares_init (deprecated in later c-ares)
      // reads it, plus the callback.
      ares_options options{};
      options.sock_state_cb = OnSocketState;
      options.sock_state_cb_data = &sockets_;
      ares_channel channel = nullptr;
      status = ares_init_options(&channel, &options, ARES_OPT_SOCK_STATE_CB);
      if (status == ARES_SUCCESS) channel_.reset(channel);
    }
    init_status_ = status;
  }

  ~AresLookups() override {
    channel_.reset();
    if (library_) ares_library_cleanup();
  }

  AresLookups(const AresLookups&) = delete;
  AresLookups& operator=(const AresLookups&) = delete;

  void Start(NameLookup& lookup) override {
    if (channel_ == nullptr) {
      lookup.done = true;
      lookup.error = LookupError(init_status_);
      return;
    }
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // No service name: c-ares would look one up in the services database.
    ares_getaddrinfo(channel_.get(), lookup.name.c_str(), nullptr, &hints, OnAddrInfo, &lookup);
  }

  void AddFds(std::vector<pollfd>& fds) override { fds.insert(fds.end(), sockets_.begin(), sockets_.end()); }

  void Process(const std::vector<pollfd>& fds) override {
    if (channel_ == nullptr) return;
    for (const pollfd& fd : fds) {
      if (fd.revents == 0 || (fd.revents & POLLNVAL) != 0) continue;
      bool readable = (fd.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      bool writable = (fd.revents & POLLOUT) != 0;
      ares_process_fd(channel_.get(), readable ? fd.fd : ARES_SOCKET_BAD, writable ? fd.fd : ARES_SOCKET_BAD);
    }
    // Neither socket: only the retry and give-up timers.
    ares_process_fd(channel_.get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }

  std::chrono::milliseconds Wait(std::chrono::milliseconds limit) override {
    if (channel_ == nullptr) return limit;
    timeval most{static_cast<time_t>(limit.count() / 1000),
                 static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    timeval wait{};
    timeval* next = ares_timeout(channel_.get(), &most, &wait);
    if (next == nullptr) return limit;
    // Rounded up, so a wait shorter than a millisecond does not spin.
    return std::chrono::milliseconds(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
  }

  void Cancel() override {
    if (channel_ == nullptr) return;
    // Answers waiting on the sockets came in time, however late qv looks (it
    // was stopped, or had no CPU): read them first, without waiting.
    std::vector<pollfd> ready = sockets_;
    for (pollfd& fd : ready) fd.events = POLLIN;
    if (!ready.empty() && RetryOnEintr([&] { return poll(ready.data(), ready.size(), 0); }) > 0) {
      Process(ready);
    }
    ares_cancel(channel_.get());
  }

 private:
  Channel channel_;  // null when the configuration did not load
  int init_status_ = ARES_SUCCESS;
  bool library_ = false;
  std::vector<pollfd> sockets_;  // what c-ares waits on, as it last said
};

}  // namespace

std::unique_ptr<Lookups> OpenAresLookups() { return std::make_unique<AresLookups>(); }

}  // namespace qv::net

// The static program must not carry glibc's services-database functions: they
// load NSS modules at run time. c-ares refers to these two only to translate a
// service name (the lookups pass none) and in ares_getnameinfo (never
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
