// What a support bundle must not carry, replaced before anything is written:
// secrets masked, and private addresses, host names, user names and e-mail
// addresses mapped to pseudonyms, the same original to the same pseudonym in
// every text one Redactor sees. The map back stays with the Redactor's owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::redact {

// What is the service's own and kept as it stands: its endpoints' host names
// (exact, any case), the domains under which every name is the service's, and
// its addresses. Loopback and the documentation ranges are kept whatever this says.
struct Service {
  std::vector<std::string> names;
  std::vector<std::string> domains;
  std::vector<std::string> addresses;
};

// What the run knows must never be shown: the -i and -s values (empty ones
// ignored), and the host's own name, which maps like any other, even bare and
// in its short form. user_names (the client's owner, the users ps shows...)
// map wherever they stand as a word; root never does.
struct Known {
  std::vector<std::string> secrets;
  std::string host_name;
  std::vector<std::string> user_names = {};
};

// One rule of the redaction: its name ("ipv4", "url_credentials", ...), how
// often it fired, and one replacement it made (never an original).
struct RuleUse {
  std::string rule;
  int64_t count = 0;
  std::string example;
  bool operator==(const RuleUse&) const = default;
};

class Redactor {
 public:
  Redactor(Service service, Known known);
  ~Redactor();
  Redactor(const Redactor&) = delete;
  Redactor& operator=(const Redactor&) = delete;

  // text with every rule applied, in their order; any bytes (invalid UTF-8
  // and binary kept as they are outside what a rule replaces).
  std::string Redact(std::string_view text);

  // Every rule in its order, those that never fired included.
  std::vector<RuleUse> Uses() const;

  // The map from pseudonym to original, one "pseudonym\toriginal" line each, in
  // the order the pseudonyms were made. Masked secrets are not in it.
  std::string Map() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv::redact
