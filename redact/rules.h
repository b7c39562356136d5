// The redaction's rules and what they share: each rule reads one stretch of
// text no earlier rule replaced and returns its replacements, which no later
// rule reads. Pseudonyms come from one table per kind, one per original.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "redact/redactor.h"
#include "util/ascii.h"

namespace qv::redact {

// What stands where a secret stood; never mapped back.
inline constexpr std::string_view kMask = "<secret>";

// One replacement: text[at, at + length) becomes replacement.
struct Edit {
  size_t at = 0;
  size_t length = 0;
  std::string replacement;
};
using Edits = std::vector<Edit>;

// Pseudonyms of one kind: each new original gets the next one make(n) offers
// that was never seen kept as it is in the text, so that no pseudonym stands
// for two things.
class PseudonymTable {
 public:
  using Make = std::string (*)(int64_t n);
  explicit PseudonymTable(Make make) : make_(make) {}

  // The pseudonym of the original whose key is key (its canonical form); a
  // new one is appended to made as (pseudonym, original).
  const std::string& For(const std::string& key, std::string_view original,
                         std::vector<std::pair<std::string, std::string>>& made);
  // Whether an original of this key has its pseudonym.
  bool Has(const std::string& key) const { return by_key_.count(key) != 0; }
  // Whether text was handed out as a pseudonym.
  bool Issued(const std::string& text) const { return issued_.count(text) != 0; }
  // text stands in the output as itself: never hand it out.
  void Kept(const std::string& text) { kept_.insert(text); }

 private:
  Make make_;
  int64_t next_ = 1;
  std::unordered_map<std::string, std::string> by_key_;
  std::unordered_set<std::string> issued_;
  std::unordered_set<std::string> kept_;
};

// Everything the rules know: the run's facts, read once, and the pseudonyms.
struct Context {
  explicit Context(const Service& service, const Known& known);

  // The known secrets in every form they are looked for in (raw, URL- and JSON-escaped).
  std::vector<std::string> secret_forms;
  // The service's names and domains, lowered; its addresses as bytes.
  std::unordered_set<std::string> service_names;
  std::vector<std::string> service_domains;
  std::unordered_set<uint32_t> service_v4;
  std::unordered_set<std::string> service_v6;  // 16 bytes each
  // The host's own short name (lowered) and the domain it stands in, if any.
  std::string own_short_name;
  std::string own_domain;
  // User names to map wherever they stand as a word, lowered; root never.
  std::unordered_set<std::string> user_names;

  PseudonymTable hosts;
  PseudonymTable users;
  PseudonymTable emails;
  PseudonymTable ipv4;
  PseudonymTable ipv6;
  std::vector<std::pair<std::string, std::string>> made;  // pseudonym, original

  // The pseudonyms, by kind; host names and e-mail addresses keyed lowered.
  std::string Host(std::string_view name);
  std::string User(std::string_view name);
  std::string Email(std::string_view address);
};

// One rule: appends to edits its replacements in text, in any order; of two
// that overlap, the one that starts first stands.
using RuleFn = void (*)(std::string_view text, Context& context, Edits& edits);

// The secret rules (secret_rules.cc).
void PemPrivateKeys(std::string_view text, Context& context, Edits& edits);
void UrlCredentials(std::string_view text, Context& context, Edits& edits);
void KnownSecrets(std::string_view text, Context& context, Edits& edits);
void AuthorizationValues(std::string_view text, Context& context, Edits& edits);
void QuerySecrets(std::string_view text, Context& context, Edits& edits);
void SecretPairs(std::string_view text, Context& context, Edits& edits);
void SecretOptions(std::string_view text, Context& context, Edits& edits);
void TokenForms(std::string_view text, Context& context, Edits& edits);
void TokensAfterSecretNames(std::string_view text, Context& context, Edits& edits);

// The address rules (address_rules.cc).
void Ipv6Addresses(std::string_view text, Context& context, Edits& edits);
void Ipv4Addresses(std::string_view text, Context& context, Edits& edits);
// Whether addr (its first octet highest) is loopback, 0.0.0.0, broadcast, in a
// documentation range or a netmask: what the address rules keep.
bool KeptIpv4(uint32_t addr);

// The name rules (name_rules.cc).
void EmailAddresses(std::string_view text, Context& context, Edits& edits);
void HostNames(std::string_view text, Context& context, Edits& edits);
void OwnHostName(std::string_view text, Context& context, Edits& edits);
void UserHomes(std::string_view text, Context& context, Edits& edits);
void UserFields(std::string_view text, Context& context, Edits& edits);
void KnownUserNames(std::string_view text, Context& context, Edits& edits);
// Whether a lowered name is the service's or one no one owns (example.com, .test, localhost...).
bool KeptHostName(const Context& context, std::string_view lowered);

// Byte classes, by ASCII alone (util/ascii.h holds letters, digits and white
// space): any other byte is in none.
// A word of identifiers and names: letters, digits, '_' and '-'.
constexpr bool IsWordChar(char c) { return IsAsciiAlnum(c) || c == '_' || c == '-'; }
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
// What ends a value as surely as a space: white space and the other controls.
constexpr bool EndsValue(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// The end of the run of bytes from at that pred accepts.
template <typename Pred>
size_t RunEnd(std::string_view text, size_t at, Pred pred) {
  while (at < text.size() && pred(text[at])) ++at;
  return at;
}

// Calls fn(start, end) for each maximal run of bytes pred accepts; fn returns
// where the sweep goes on (at least end).
template <typename Pred, typename Fn>
void ForEachRun(std::string_view text, Pred pred, Fn&& fn) {
  size_t at = 0;
  while (at < text.size()) {
    if (!pred(text[at])) {
      ++at;
      continue;
    }
    size_t end = RunEnd(text, at, pred);
    at = std::max(end, static_cast<size_t>(fn(at, end)));
  }
}

// The quote before a key starting at start ("password": ...), or '\0'.
inline char KeyQuote(std::string_view text, size_t start) {
  return start > 0 && (text[start - 1] == '"' || text[start - 1] == '\'') ? text[start - 1] : '\0';
}

// After a key ending at at: the position just past its separator ('=' or ':',
// spaces either side, a closing key_quote first, escaped too inside a JSON
// string), or npos where none follows; "://" is a URL's, no separator.
size_t AfterSeparator(std::string_view text, size_t at, char key_quote);

// Whether a token looks random: long, of letters and digits both, as keys and
// signatures are and words, paths and numbers are not.
bool RandomLooking(std::string_view token);

// Whether lowered (a key's name) names a secret: password, token, AccessKeySecret...
bool SecretName(std::string_view lowered);

}  // namespace qv::redact
