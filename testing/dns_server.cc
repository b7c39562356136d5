/*
 * Answers DNS queries over UDP from a fixed table, one datagram at a time, on a thread of its own.
 * StartDnsServer fills a DnsServer completely before starting Serve, which hands each datagram to
 * Reply and sends back what that builds, if anything. The thread reads the table and descriptors
 * without a lock, so they must stay unchanged until it is joined. DnsServerStop therefore wakes
 * the thread, joins it and only then deletes the server.
 */
#include "testing/dns_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "net/lookup.h"
#include "testing/netns_sandbox.h"
#include "util/ascii.h"

namespace qv::testing {

struct DnsServer {
  std::vector<DnsName> names;
  UniqueFd socket;
  UniqueFd stop_read, stop_write;
  std::thread thread;
};

namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeAaaa = 28;
constexpr uint8_t kNoError = 0, kServFail = 2, kNxDomain = 3, kRefused = 5;

struct Question {
  std::string name;  // lower case, labels joined by dots
  uint16_t type = 0;
  size_t end = 0;    // offset just past the question
};

uint16_t Read16(const std::string& message, size_t at) {
  // Through uint8_t first, since a signed char of 0x80 or more would extend its sign over the
  // other byte. The caller makes sure at + 1 is inside message.
  return static_cast<uint16_t>(static_cast<uint8_t>(message[at]) << 8 |
                               static_cast<uint8_t>(message[at + 1]));
}

void Put16(std::string& message, uint16_t value) {
  message += static_cast<char>(value >> 8);
  message += static_cast<char>(value & 0xff);
}

// The one question of a query, or nothing when it is not a plain query.
std::optional<Question> ParseQuery(const std::string& query) {
  if (query.size() < 12 || (query[2] & 0x80) != 0 || Read16(query, 4) != 1) return std::nullopt;
  Question question;
  size_t at = 12;
  for (;;) {
    if (at >= query.size()) return std::nullopt;
    size_t length = static_cast<uint8_t>(query[at++]);
    if (length == 0) break;
    // The limit of 63 also turns away compression pointers, whose first byte is 0xc0 or more.
    if (length > 63 || at + length > query.size()) return std::nullopt;
    if (!question.name.empty()) question.name += '.';
    question.name += AsciiLowered(std::string_view(query).substr(at, length));
    at += length;
  }
  // Type and class take two bytes each; the class is skipped unread.
  if (at + 4 > query.size()) return std::nullopt;
  question.type = Read16(query, at);
  question.end = at + 4;
  return question;
}

bool Matches(const std::string& pattern, const std::string& name) {
  std::string lower = AsciiLowered(pattern);
  // substr(1) keeps the dot: "*.corp.example" matches "a.b.corp.example" but neither
  // "corp.example" nor "acorp.example".
  if (lower.starts_with("*.")) return name.ends_with(lower.substr(1));
  return name == lower;
}

// The reply to query, or nothing when the query is to be dropped.
std::optional<std::string> Reply(const std::vector<DnsName>& names, const std::string& query) {
  std::optional<Question> question = ParseQuery(query);
  if (!question) return std::nullopt;
  // The first match wins, so an exact name must stand before a wildcard that covers it.
  auto entry = std::find_if(names.begin(), names.end(),
                            [&](const DnsName& n) { return Matches(n.name, question->name); });
  uint8_t rcode = entry == names.end() ? kNxDomain : kNoError;
  std::vector<std::string> answers;
  if (entry != names.end() && (question->type == kTypeA || question->type == kTypeAaaa)) {
    DnsReply action = question->type == kTypeA ? entry->a : entry->aaaa;
    if (action == DnsReply::kDrop) return std::nullopt;
    if (action == DnsReply::kRefuse) rcode = kRefused;
    if (action == DnsReply::kServFail) rcode = kServFail;
    int family = question->type == kTypeA ? AF_INET : AF_INET6;
    for (const std::string& text : entry->addresses) {
      std::optional<net::SocketAddress> address = net::ParseAddress(text);
      // A refused or failed query carries no addresses; text that does not parse is passed over.
      if (rcode != kNoError || !address || address->storage.ss_family != family) continue;
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address->storage);
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address->storage);
      answers.push_back(family == AF_INET
                            ? std::string(reinterpret_cast<const char*>(&v4->sin_addr), 4)
                            : std::string(reinterpret_cast<const char*>(&v6->sin6_addr), 16));
    }
  }
  std::string reply;
  Put16(reply, Read16(query, 0));                                    // id
  // 0x79 keeps the opcode (0x78) and RD (0x01) and clears the bits between: a query's 0x01 becomes
  // 0x81.
  reply += static_cast<char>(0x80 | (query[2] & 0x79));              // response, opcode, RD
  reply += static_cast<char>(0x80 | rcode);                          // RA, rcode
  Put16(reply, 1);
  Put16(reply, static_cast<uint16_t>(answers.size()));
  Put16(reply, 0);
  Put16(reply, 0);
  // Only the question is copied; additional records after it are left out, matching the zero
  // counts above.
  reply.append(query, 12, question->end - 12);
  for (const std::string& data : answers) {
    // A compression pointer: 0xc000 plus offset 12, where the question's name starts after the
    // header.
    Put16(reply, 0xc00c);  // the name of the question
    Put16(reply, question->type);
    Put16(reply, 1);       // class IN
    Put16(reply, 0);
    Put16(reply, 60);      // time to live
    Put16(reply, static_cast<uint16_t>(data.size()));
    reply += data;
  }
  return reply;
}

void Serve(DnsServer& server) {
  for (;;) {
    pollfd fds[2] = {{server.socket.get(), POLLIN, 0}, {server.stop_read.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Looked at before the socket, so a stop wins over a waiting query.
    if (fds[1].revents != 0) return;
    char buffer[4096];
    sockaddr_storage from{};
    socklen_t from_length = sizeof from;
    ssize_t n = recvfrom(server.socket.get(), buffer, sizeof buffer, 0,
                         reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n <= 0) continue;
    std::optional<std::string> reply = Reply(server.names, std::string(buffer, static_cast<size_t>(n)));
    if (!reply) continue;
    sendto(server.socket.get(), reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from),
           from_length);
  }
}

}  // namespace

void DnsServerStop::operator()(DnsServer* server) const {
  char stop = 0;
  // Without this byte Serve could sit in poll forever and the join below would never return.
  if (write(server->stop_write.get(), &stop, 1) != 1) std::terminate();
  server->thread.join();
  delete server;
}

DnsServerPtr StartDnsServer(const std::string& ip, std::vector<DnsName> names) {
  // Held with the default deleter until the thread runs: if a step below throws, there is no
  // thread to join.
  auto server = std::make_unique<DnsServer>();
  server->names = std::move(names);
  // Silent until the thread below starts reading it.
  server->socket = SilentResolver(ip);
  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  server->stop_read = UniqueFd(stop[0]);
  server->stop_write = UniqueFd(stop[1]);
  server->thread = std::thread(Serve, std::ref(*server));
  return DnsServerPtr(server.release());
}

}  // namespace qv::testing
