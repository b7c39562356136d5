// The name rules: e-mail addresses, host names and user names become
// pseudonyms. What counts as a host name is decided here: a known top-level
// label, three labels or more in lower case, the host's own domain, or a place
// only a host stands in (after "://", "@", host=); file names, versions and
// package paths (vevirorad.log, uploader.go, 2.14.3, github.com/...) are kept.
#include <algorithm>
#include <unordered_set>

#include "redact/rules.h"
#include "util/ascii.h"

namespace qv::redact {

namespace {

constexpr bool IsNameChar(char c) { return IsWordChar(c) || c == '.'; }
constexpr bool IsLocalPartChar(char c) {
  return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
constexpr bool IsDomainChar(char c) { return IsAsciiAlnum(c) || c == '.' || c == '-'; }

using Words = std::unordered_set<std::string_view>;

// Top-level labels that make a two-label name a host name.
const Words& Tlds() {
  static const Words kTlds = {
      "com", "net", "org", "edu", "gov", "mil", "int", "info", "biz", "io", "co", "ai", "app", "dev", "cloud",
      "xyz", "top", "site", "online", "tech", "me", "tv", "pro", "asia", "club", "shop", "store", "arpa",
      // the private ones people give their networks
      "local", "lan", "internal", "intranet", "corp", "home", "localdomain", "intra", "priv", "private",
      // countries
      "cn", "hk", "tw", "mo", "jp", "kr", "sg", "my", "th", "vn", "ph", "id", "in", "au", "nz", "uk", "de", "fr",
      "nl", "be", "ch", "at", "it", "es", "pt", "ie", "se", "no", "dk", "fi", "pl", "cz", "ru", "ua", "tr", "il",
      "ae", "sa", "za", "br", "mx", "ar", "cl", "ca", "us", "eu", "cc", "sh", "so", "pm", "ps", "md", "rs"};
  return kTlds;
}

// Top-level labels that are also file extensions or words: a host name only
// with three labels or more (config.sh no, ftp.acme.sh yes).
const Words& AmbiguousTlds() {
  static const Words kAmbiguous = {"cc", "sh", "so", "pm", "ps", "md", "rs", "pl", "in", "id", "mo", "me",
                                   "it", "at", "no", "io", "co", "tv", "my", "app", "home", "info", "local"};
  return kAmbiguous;
}

// Last labels no host name has: files (agent.2023-05-16.log, backup.tar.gz).
const Words& FileExtensions() {
  static const Words kExtensions = {
      "log", "txt", "gz", "tgz", "tar", "zip", "bz", "xz", "zst", "lz", "json", "yaml", "yml", "xml", "conf",
      "cfg", "ini", "toml", "go", "c", "h", "cpp", "hpp", "py", "js", "ts", "css", "html", "htm", "java", "class",
      "jar", "rb", "php", "pem", "crt", "cer", "key", "csr", "csv", "tmp", "temp", "bak", "old", "orig", "db",
      "sqlite", "lock", "pid", "sock", "out", "err", "service", "timer", "socket", "d", "dll", "exe", "bin",
      "dat", "img", "iso", "rpm", "deb", "sql", "swp", "part", "patch", "diff", "cache", "idx", "pack", "mdf",
      "ldf", "bak", "trn", "frm", "ibd", "ibdata", "xtrabackup", "qp", "xbstream", "sum", "mod", "info", "png",
      "jpg", "jpeg", "gif", "svg", "webp", "ico", "bmp", "tif", "tiff", "heic", "pdf", "doc", "docx", "xls", "xlsx",
      "ppt", "pptx", "odt", "ods", "rtf", "mp3", "mp4", "wav", "avi", "mkv", "mov", "flac", "eml", "msg", "vmdk",
      "qcow", "vhd", "vhdx", "ova"};
  return kExtensions;
}

// Public names of code and package hosts that Go package paths begin with.
const Words& PublicNames() {
  static const Words kPublic = {"github.com",   "gitlab.com", "bitbucket.org",      "golang.org",
                                "go.dev",       "gopkg.in",   "google.golang.org",  "go.uber.org",
                                "go.etcd.io",   "k8s.io",     "go.opentelemetry.io", "cloud.google.com",
                                "gitee.com",    "sigs.k8s.io"};
  return kPublic;
}

bool Under(std::string_view name, std::string_view domain) {
  return name == domain || (name.size() > domain.size() && name.ends_with(domain) &&
                            name[name.size() - domain.size() - 1] == '.');
}

// Whether name (lowered beside it) is a host name. forced: it stands where
// only a host name does, so any name with a letter is one.
bool IsHostName(const Context& context, std::string_view name, std::string_view lowered, bool forced) {
  if (name.empty() || name.size() > 253) return false;
  size_t labels = 0;
  bool letter = false;
  std::string_view last;
  for (std::string_view rest = name;;) {
    size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63) return false;
    letter = letter || std::any_of(label.begin(), label.end(), IsAsciiAlpha);
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A version (v0.17.0) or an address is no name.
  if (!letter || (labels >= 2 && (name[0] == 'v' || name[0] == 'V') &&
                  std::all_of(name.begin() + 1, name.end(), [](char c) { return IsAsciiDigit(c) || c == '.'; })))
    return false;
  if (!context.own_domain.empty() && Under(lowered, context.own_domain)) return true;
  std::string tld = AsciiLowered(last);
  // Even where a host would stand, a name ending as a file does is a file (logo@2x.png).
  if (labels >= 2 && FileExtensions().count(tld) != 0) return false;
  if (forced) return true;
  if (labels < 2 || !std::all_of(last.begin(), last.end(), IsAsciiAlpha)) return false;
  if (Tlds().count(tld) != 0) return AmbiguousTlds().count(tld) == 0 || labels >= 3;
  // An unknown top-level label: three labels in lower case, as names are
  // written and Java's classes and the logs' fields are not.
  return labels >= 3 && tld.size() >= 2 && FileExtensions().count(tld) == 0 &&
         std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Replaces name (at, in text) by its pseudonym unless it is kept; a kept name
// spelled as a pseudonym already handed out is mapped too, so that no
// pseudonym in the output stands for two names.
void MapHost(Context& context, std::string_view name, std::string_view lowered, size_t at, Edits& edits) {
  if (KeptHostName(context, lowered) && !context.hosts.Issued(std::string(lowered))) {
    context.hosts.Kept(std::string(lowered));
    return;
  }
  edits.push_back(Edit{at, name.size(), context.Host(name)});
}

void MapUser(Context& context, std::string_view name, size_t at, Edits& edits) {
  if (name.empty() || SameAsciiCaseless(name, "root")) return;
  edits.push_back(Edit{at, name.size(), context.User(name)});
}

// Whether the '@' at sign ends a URL's user: a scheme's "://" before it in
// the same token, or a replacement right before it (the URL credentials'
// rule's, which left the '@' to start this text).
bool AfterUrlUser(std::string_view text, size_t sign) {
  if (sign == 0) return true;
  size_t start = sign;
  while (start > 0 && sign - start < 256 && !IsAsciiSpace(text[start - 1])) --start;
  return text.substr(start, sign - start).find("://") != std::string_view::npos;
}

// After a key ending at end (host=, "user":): where its value starts, past
// an opening quote; npos for no value.
size_t ValueAfterKey(std::string_view text, size_t start, size_t end) {
  size_t at = AfterSeparator(text, end, KeyQuote(text, start));
  if (at != std::string_view::npos && at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
  return at;
}

}  // namespace

bool KeptHostName(const Context& context, std::string_view lowered) {
  if (context.service_names.count(std::string(lowered)) != 0) return true;
  for (const std::string& domain : context.service_domains) {
    if (Under(lowered, domain)) return true;
  }
  // Names no one owns (RFC 2606, RFC 6761), the pseudonyms' own among them.
  for (std::string_view reserved : {"localhost", "example", "test", "invalid", "example.com", "example.net",
                                    "example.org", "localhost.localdomain"}) {
    if (Under(lowered, reserved)) return true;
  }
  return PublicNames().count(lowered) != 0;
}

void EmailAddresses(std::string_view text, Context& context, Edits& edits) {
  size_t floor = 0;  // where the last address ended: the next starts after it
  for (size_t sign = text.find('@'); sign != std::string_view::npos; sign = text.find('@', sign + 1)) {
    size_t start = sign;
    while (start > floor && sign - start < 64 && IsLocalPartChar(text[start - 1])) --start;
    if (start == sign || (start > floor && IsLocalPartChar(text[start - 1]))) continue;
    size_t end = RunEnd(text, sign + 1, IsDomainChar);
    while (end > sign + 1 && (text[end - 1] == '.' || text[end - 1] == '-')) --end;
    // The domain a host name where a host stands, dotted, its last label letters
    // (not logo@2x.png, pkg@v1.2.3).
    std::string_view domain = text.substr(sign + 1, end - sign - 1);
    std::string domain_lowered = AsciiLowered(domain);
    size_t dot = domain.rfind('.');
    if (dot == std::string_view::npos || domain.size() - dot - 1 < 2 ||
        !std::all_of(domain.begin() + static_cast<long>(dot) + 1, domain.end(), IsAsciiAlpha) ||
        !IsHostName(context, domain, domain_lowered, true))
      continue;
    bool kept = KeptHostName(context, domain_lowered);
    std::string_view address = text.substr(start, end - start);
    std::string lowered = AsciiLowered(address);
    if (kept && !context.emails.Issued(lowered)) {
      context.emails.Kept(lowered);
    } else {
      edits.push_back(Edit{start, address.size(), context.Email(address)});
    }
    floor = end;
    sign = end - 1;
  }
}

void HostNames(std::string_view text, Context& context, Edits& edits) {
  static const Words kHostKeys = {"host", "hostname", "host_name", "servername", "server_name",
                                  "proxy_host", "proxyhost", "remote_host"};
  size_t forced_at = std::string_view::npos;  // where a host= key's value starts
  ForEachRun(text, IsNameChar, [&](size_t run_start, size_t run_end) -> size_t {
    size_t start = run_start;
    size_t end = run_end;
    auto edge = [](char c) { return c == '.' || c == '-' || c == '_'; };
    while (start < end && edge(text[start])) ++start;
    while (end > start && edge(text[end - 1])) --end;
    if (start == end) return run_end;
    std::string_view name = text.substr(start, end - start);
    // A name before '@' is a URL's or an address's user, never its host.
    if (end < text.size() && text[end] == '@') return run_end;
    bool forced = start == forced_at || (start >= 3 && text.substr(start - 3, 3) == "://") ||
                  (start >= 1 && text[start - 1] == '@' && AfterUrlUser(text, start - 1));
    // Most words are neither dotted nor where a host stands: only a key says
    // what comes next (the host's own bare name is the next rule's).
    if (!forced && name.find('.') == std::string_view::npos && name.size() > 12) return run_end;
    std::string lowered = AsciiLowered(name);
    if (!forced && name.find('.') == std::string_view::npos) {
      if (kHostKeys.count(lowered) != 0) {
        size_t value = ValueAfterKey(text, start, end);
        if (value != std::string_view::npos) forced_at = value;
      }
      return run_end;
    }
    // A kept name is looked at too, so that one spelled as a pseudonym is told apart.
    if (KeptHostName(context, lowered) || IsHostName(context, name, lowered, forced))
      MapHost(context, name, lowered, start, edits);
    return run_end;
  });
}

void OwnHostName(std::string_view text, Context& context, Edits& edits) {
  if (context.own_short_name.empty()) return;
  ForEachRun(text, IsWordChar, [&](size_t start, size_t end) -> size_t {
    std::string_view word = text.substr(start, end - start);
    if (SameAsciiCaseless(word, context.own_short_name)) edits.push_back(Edit{start, word.size(), context.Host(word)});
    return end;
  });
}

void UserHomes(std::string_view text, Context& context, Edits& edits) {
  for (size_t slash = text.find('/'); slash != std::string_view::npos; slash = text.find('/', slash + 1)) {
    size_t name = std::string_view::npos;
    if (text.substr(slash, 6) == "/home/") name = slash + 6;
    if (text.substr(slash, 7) == "/Users/") name = slash + 7;
    if (name == std::string_view::npos || (slash > 0 && IsNameChar(text[slash - 1]))) continue;
    size_t end = RunEnd(text, name, IsNameChar);
    MapUser(context, text.substr(name, end - name), name, edits);
    slash = end - 1;
  }
}

void UserFields(std::string_view text, Context& context, Edits& edits) {
  static const Words kUserKeys = {"user", "username", "user_name", "user-name", "login", "owner", "uname", "usr"};
  static const Words kIdKeys = {"uid", "euid", "ruid", "suid", "fsuid"};
  static const Words kGroupKeys = {"gid", "egid", "rgid", "sgid", "fsgid", "groups"};
  auto known_user = [&](std::string_view name) {
    std::string lowered = AsciiLowered(name);
    return context.user_names.count(lowered) != 0 || context.users.Has(lowered);
  };
  ForEachRun(text, IsWordChar, [&](size_t start, size_t end) -> size_t {
    // Every form has a key followed by '=', ':', '"', '\'' or a space and a quote.
    if (end >= text.size() || !(text[end] == '=' || text[end] == ':' || text[end] == '"' || text[end] == '\'' ||
                                (text[end] == ' ' && end + 1 < text.size() &&
                                 (text[end + 1] == '\'' || text[end + 1] == '"' || text[end + 1] == ' ' ||
                                  text[end + 1] == '=' || text[end + 1] == ':'))))
      return end;
    std::string lowered = AsciiLowered(text.substr(start, end - start));
    // id(1)'s form: uid=1001(alice) gid=1001(alice) groups=1001(alice),27(sudo).
    // A group is mapped only when a user of its name is: most are the system's own.
    bool id_key = kIdKeys.count(lowered) != 0;
    if ((id_key || kGroupKeys.count(lowered) != 0) && end < text.size() && text[end] == '=') {
      size_t at = end + 1;
      while (true) {
        size_t open = RunEnd(text, at, IsAsciiDigit);
        if (open == at || open >= text.size() || text[open] != '(') return open;
        size_t close = RunEnd(text, open + 1, IsNameChar);
        if (close >= text.size() || text[close] != ')') return close;
        std::string_view name = text.substr(open + 1, close - open - 1);
        if (id_key || known_user(name)) MapUser(context, name, open + 1, edits);
        at = close + 1;
        if (at >= text.size() || text[at] != ',') return at;
        ++at;
      }
    }
    bool user_key = kUserKeys.count(lowered) != 0 || lowered.ends_with("_user") || lowered.ends_with("_username");
    if (!user_key) return end;
    // user 'alice', as database errors name a login.
    if (lowered == "user" && end + 1 < text.size() && text[end] == ' ' && (text[end + 1] == '\'' || text[end + 1] == '"')) {
      size_t name_end = RunEnd(text, end + 2, IsNameChar);
      if (name_end < text.size() && text[name_end] == text[end + 1])
        MapUser(context, text.substr(end + 2, name_end - end - 2), end + 2, edits);
      return name_end;
    }
    size_t value = ValueAfterKey(text, start, end);
    if (value == std::string_view::npos) return end;
    size_t value_end = RunEnd(text, value, IsNameChar);
    std::string_view name = text.substr(value, value_end - value);
    std::string name_lowered = AsciiLowered(name);
    if (std::all_of(name.begin(), name.end(), IsAsciiDigit) || name_lowered == "null" || name_lowered == "nil" ||
        name_lowered == "none")
      return value_end;
    MapUser(context, name, value, edits);
    return value_end;
  });
  // The same in the client's Chinese messages: 用户 'vltbackup'.
  constexpr std::string_view kUserWord = "\xe7\x94\xa8\xe6\x88\xb7";
  for (size_t at = text.find(kUserWord); at != std::string_view::npos; at = text.find(kUserWord, at + 1)) {
    size_t quote = RunEnd(text, at + kUserWord.size(), IsSpace);
    if (quote >= text.size() || (text[quote] != '\'' && text[quote] != '"')) continue;
    size_t name_end = RunEnd(text, quote + 1, IsNameChar);
    if (name_end < text.size() && text[name_end] == text[quote])
      MapUser(context, text.substr(quote + 1, name_end - quote - 1), quote + 1, edits);
  }
}

void KnownUserNames(std::string_view text, Context& context, Edits& edits) {
  if (context.user_names.empty()) return;
  ForEachRun(text, IsWordChar, [&](size_t start, size_t end) -> size_t {
    std::string_view word = text.substr(start, end - start);
    if (context.user_names.count(AsciiLowered(word)) != 0) MapUser(context, word, start, edits);
    return end;
  });
}

}  // namespace qv::redact
