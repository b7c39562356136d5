// The rules in their order, the pieces of text they leave to each other, and
// the pseudonym tables. A replacement is never read by a later rule: a
// pseudonym such as 198.51.100.1 or host-1.example is final once made.
#include "redact/redactor.h"

#include <arpa/inet.h>

#include <algorithm>
#include <deque>

#include "redact/rules.h"
#include "util/ascii.h"

namespace qv::redact {

namespace {

struct Rule {
  std::string_view name;
  RuleFn apply;
  bool listed = true;  // a rule of Uses(), not a step of the redactor's own
};

// JSON's escapes (\n, \t, \", \u00e9) set apart, so that no name rule reads
// the letter of one as the start of a name (\nfiles.corp.acme.com) nor
// replaces half of one. The secret rules before read them as they stand.
void JsonEscapes(std::string_view text, Context&, Edits& edits) {
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    char next = at + 1 < text.size() ? text[at + 1] : '\0';
    size_t end = at + 1;  // a backslash of no escape (C:\Users) is a byte like any other
    if (next == 'u' && at + 6 <= text.size() &&
        std::all_of(text.begin() + static_cast<long>(at) + 2, text.begin() + static_cast<long>(at) + 6,
                    IsAsciiHexDigit)) {
      end = at + 6;
    } else if (next != '\0' && std::string_view("\"\\/bfnrt").find(next) != std::string_view::npos) {
      end = at + 2;
    }
    if (end > at + 1) edits.push_back(Edit{at, end - at, std::string(text.substr(at, end - at))});
    at = end;
  }
}

// Secrets first, so that no pseudonym rule reads one as a name; the URL's
// credentials before the known values, so that its user is still beside the
// password when the rule reads it. Each with a line of the kind it is for.
constexpr Rule kRules[] = {
    // -----BEGIN RSA PRIVATE KEY-----\nMIIEow...\n-----END RSA PRIVATE KEY-----
    {"pem_private_key", PemPrivateKeys},
    // HTTPS_PROXY=http://alice:pw0rd@proxy.corp.acme.com:3128
    {"url_credentials", UrlCredentials},
    // the -s and -i values, raw, URL-escaped or JSON-escaped, wherever they stand
    {"known_secret", KnownSecrets},
    // > Authorization: AWS4-HMAC-SHA256 Credential=AKID/20230516/cn-hangzhou/s3/aws4_request, ...
    {"authorization", AuthorizationValues},
    // PUT https://depot.example.com/c/chunk?X-Amz-Signature=4f2a...&X-Amz-Expires=900
    {"query_secret", QuerySecrets},
    // AccessKeySecret=abc... password: hunter2 {"token":"abc"}
    {"secret_pair", SecretPairs},
    // vevirorad -c /etc/vlt/agent.yaml -i LTAI5tQ9 -s Wm9vS2V5
    {"secret_option", SecretOptions},
    // using AKIAIOSFODNN7EXAMPLE / eyJhbGciOi...
    {"token_form", TokenForms},
    // refreshed access key id LTAI5tB9yXkWmZq1ePa3 for plan p-0007f3e1a2
    {"secret_after_name", TokensAfterSecretNames},
    {"json_escapes", JsonEscapes, false},
    // notify failed for alice.wong@acme-corp.com
    {"email", EmailAddresses},
    // dial tcp [fd12:3456:789a::17]:443: connect: connection refused
    {"ipv6", Ipv6Addresses},
    // dial tcp 10.20.30.40:443: i/o timeout
    {"ipv4", Ipv4Addresses},
    // Get "https://files.corp.acme.com/x": proxyconnect tcp: dial tcp: lookup proxy.corp.lan
    {"host_name", HostNames},
    // agent started on db-prod-01
    {"own_host_name", OwnHostName},
    // open /home/alice/.vlt/agent.yaml: permission denied
    {"user_home", UserHomes},
    // uid=1001(alice) gid=1001(alice)  user=alice  "username":"alice"
    {"user_field", UserFields},
    // the users the caller names, wherever they stand as a word
    {"user_name", KnownUserNames},
};

std::string PercentEscaped(std::string_view text, const char* digits) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

std::string JsonEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Ipv4Pseudonym(int64_t n) {
  // 198.51.100.0/24, then 203.0.113.0/24, then 192.0.2.0/24; past those the
  // benchmarking range 198.18.0.0/15, no one's either; past that, a name.
  constexpr const char* kRanges[] = {"198.51.100.", "203.0.113.", "192.0.2."};
  int64_t index = (n - 1) / 254;
  if (index < 3) return kRanges[index] + std::to_string((n - 1) % 254 + 1);
  int64_t past = n - 3 * 254;
  if (past >= (int64_t{1} << 17)) return "ipv4-" + std::to_string(n) + ".example";
  return "198." + std::to_string(18 + (past >> 16)) + "." + std::to_string((past >> 8) & 255) + "." +
         std::to_string(past & 255);
}

std::string Ipv6Pseudonym(int64_t n) {
  char text[INET6_ADDRSTRLEN];
  in6_addr addr{};
  addr.s6_addr[0] = 0x20;
  addr.s6_addr[1] = 0x01;
  addr.s6_addr[2] = 0x0d;
  addr.s6_addr[3] = 0xb8;
  for (int i = 15; i >= 8; --i) {
    addr.s6_addr[i] = static_cast<uint8_t>(n & 255);
    n >>= 8;
  }
  inet_ntop(AF_INET6, &addr, text, sizeof text);
  return text;
}

std::string HostPseudonym(int64_t n) { return "host-" + std::to_string(n) + ".example"; }
std::string UserPseudonym(int64_t n) { return "user-" + std::to_string(n); }
std::string EmailPseudonym(int64_t n) { return "email-" + std::to_string(n) + "@example.com"; }

}  // namespace

const std::string& PseudonymTable::For(const std::string& key, std::string_view original,
                                       std::vector<std::pair<std::string, std::string>>& made) {
  auto found = by_key_.find(key);
  if (found != by_key_.end()) return found->second;
  std::string pseudonym;
  do {
    pseudonym = make_(next_++);
  } while (kept_.count(pseudonym) != 0);
  issued_.insert(pseudonym);
  made.emplace_back(pseudonym, std::string(original));
  return by_key_.emplace(key, std::move(pseudonym)).first->second;
}

Context::Context(const Service& service, const Known& known)
    : hosts(HostPseudonym), users(UserPseudonym), emails(EmailPseudonym), ipv4(Ipv4Pseudonym),
      ipv6(Ipv6Pseudonym) {
  for (const std::string& secret : known.secrets) {
    if (secret.empty()) continue;
    for (std::string form : {secret, PercentEscaped(secret, "0123456789ABCDEF"),
                             PercentEscaped(secret, "0123456789abcdef"), JsonEscaped(secret)}) {
      if (std::find(secret_forms.begin(), secret_forms.end(), form) == secret_forms.end())
        secret_forms.push_back(std::move(form));
    }
  }
  for (const std::string& name : service.names) service_names.insert(AsciiLowered(name));
  for (const std::string& domain : service.domains) {
    std::string lowered = AsciiLowered(domain);
    while (!lowered.empty() && lowered.front() == '.') lowered.erase(0, 1);
    if (!lowered.empty()) service_domains.push_back(std::move(lowered));
  }
  for (const std::string& address : service.addresses) {
    in_addr v4{};
    in6_addr v6{};
    char text[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
      service_v4.insert(ntohl(v4.s_addr));
      ipv4.Kept(address);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
      service_v6.insert(std::string(reinterpret_cast<const char*>(v6.s6_addr), 16));
      inet_ntop(AF_INET6, &v6, text, sizeof text);
      ipv6.Kept(text);
    }
  }
  std::string host = AsciiLowered(known.host_name);
  while (!host.empty() && host.back() == '.') host.pop_back();
  // A name with no letter is an address, which the address rules map; its
  // first label bare would be every "10" of the text.
  bool letter = std::any_of(host.begin(), host.end(), IsAsciiAlpha);
  if (host != "localhost" && host != "localhost.localdomain" && letter) {
    size_t dot = host.find('.');
    own_short_name = host.substr(0, dot);
    if (dot != std::string::npos) own_domain = host.substr(dot + 1);
  }
  for (const std::string& user : known.user_names) {
    std::string lowered = AsciiLowered(user);
    if (!lowered.empty() && lowered != "root") user_names.insert(std::move(lowered));
  }
}

std::string Context::Host(std::string_view name) { return hosts.For(AsciiLowered(name), name, made); }
std::string Context::User(std::string_view name) { return users.For(AsciiLowered(name), name, made); }
std::string Context::Email(std::string_view address) { return emails.For(AsciiLowered(address), address, made); }

struct Redactor::State {
  State(const Service& service, const Known& known) : context(service, known) {
    for (const Rule& rule : kRules) uses.push_back(RuleUse{std::string(rule.name), 0, {}});
    // (unlisted steps are dropped from what Uses() returns, kept here so that
    // uses[r] stays the use of kRules[r])
  }
  Context context;
  std::vector<RuleUse> uses;
};

Redactor::Redactor(Service service, Known known) : state_(std::make_unique<State>(service, known)) {}
Redactor::~Redactor() = default;

std::string Redactor::Redact(std::string_view text) {
  // The text as pieces: views of the input a later rule may still read, and
  // replacements it may not. Replacements live in a deque, which never moves them.
  struct Piece {
    std::string_view text;
    bool replaced = false;
  };
  std::deque<std::string> replacements;
  std::vector<Piece> pieces{Piece{text, false}};
  std::vector<Piece> next;
  Edits edits;
  for (size_t r = 0; r < std::size(kRules); ++r) {
    RuleUse& use = state_->uses[r];
    next.clear();
    for (const Piece& piece : pieces) {
      if (piece.replaced || piece.text.empty()) {
        next.push_back(piece);
        continue;
      }
      edits.clear();
      kRules[r].apply(piece.text, state_->context, edits);
      // A rule may find its edits in more than one sweep: order them, and
      // let the first of two that overlap stand.
      std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
      size_t at = 0;
      for (Edit& edit : edits) {
        if (edit.at < at || edit.length == 0 || edit.at + edit.length > piece.text.size()) continue;
        if (edit.at > at) next.push_back(Piece{piece.text.substr(at, edit.at - at), false});
        ++use.count;
        if (use.example.empty()) use.example = edit.replacement;
        replacements.push_back(std::move(edit.replacement));
        next.push_back(Piece{replacements.back(), true});
        at = edit.at + edit.length;
      }
      if (at < piece.text.size()) next.push_back(Piece{piece.text.substr(at), false});
    }
    pieces.swap(next);
  }
  size_t size = 0;
  for (const Piece& piece : pieces) size += piece.text.size();
  std::string out;
  out.reserve(size);
  for (const Piece& piece : pieces) out += piece.text;
  return out;
}

std::vector<RuleUse> Redactor::Uses() const {
  std::vector<RuleUse> uses;
  for (size_t r = 0; r < std::size(kRules); ++r) {
    if (kRules[r].listed) uses.push_back(state_->uses[r]);
  }
  return uses;
}

std::string Redactor::Map() const {
  std::string out;
  for (const auto& [pseudonym, original] : state_->context.made) {
    out += pseudonym;
    out += '\t';
    out += original;
    out += '\n';
  }
  return out;
}

}  // namespace qv::redact
