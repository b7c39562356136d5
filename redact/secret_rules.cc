// The secret rules: each finds a secret by its form or by the name standing
// before it and masks it. Where a value stands in a secret's place, whatever
// it looks like, it is masked: a rule that cannot tell never keeps.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "redact/rules.h"
#include "util/ascii.h"

namespace qv::redact {

namespace {

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

// text is word, or ends in word after a '_', '-' or '.'.
bool EndsInWord(std::string_view text, std::string_view word) {
  if (text == word) return true;
  if (text.size() <= word.size() || !text.ends_with(word)) return false;
  char before = text[text.size() - word.size() - 1];
  return before == '_' || before == '-' || before == '.';
}

bool IsOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// A key's bytes: identifiers, dotted and dashed names (spring.datasource.password, --secret).
constexpr bool IsKeyChar(char c) { return IsWordChar(c) || c == '.'; }

size_t SkipSpaces(std::string_view text, size_t at) { return RunEnd(text, at, IsSpace); }

// From just after an opening quote at open - 1: the position of its closing
// quote, backslash escapes skipped; the line's end where the line holds none.
size_t QuoteEnd(std::string_view text, size_t open, char quote) {
  size_t at = open;
  while (at < text.size() && text[at] != quote && !IsLineEnd(text[at])) at += text[at] == '\\' ? 2 : 1;
  return std::min(at, text.size());
}

// Masks text[from, to), short of a backslash that escapes the byte after it:
// a JSON document's text stays a JSON document.
void Mask(std::string_view text, Edits& edits, size_t from, size_t to) {
  size_t backslashes = 0;
  while (to - backslashes > from && text[to - backslashes - 1] == '\\') ++backslashes;
  if (backslashes % 2 == 1) --to;
  if (to > from) edits.push_back(Edit{from, to - from, std::string(kMask)});
}

// Past a JSON escape (\n, \", \u0026) at at, where one stands.
size_t SkipEscape(std::string_view text, size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\') return at;
  if (text[at + 1] == 'u') return std::min(at + 6, text.size());
  return IsOneOf(text[at + 1], "nrtbf\"/\\") ? at + 2 : at;
}

// The value standing at at, as key=value, key: value and JSON write it: a
// quoted string's contents, a list's, or a bare token. Masks it unless it is
// empty, an object (its own keys are read in turn) or a literal no secret is.
// Returns where reading goes on.
size_t MaskValue(std::string_view text, size_t at, Edits& edits) {
  if (at >= text.size() || IsLineEnd(text[at])) return at;
  char c = text[at];
  if (c == '"' || c == '\'') {
    size_t end = QuoteEnd(text, at + 1, c);
    Mask(text, edits, at + 1, end);
    return end;
  }
  if (text.substr(at, 2) == "\\\"") {  // a string inside a JSON string
    size_t end = at + 2;
    while (end < text.size() && !IsLineEnd(text[end]) && text.substr(end, 2) != "\\\"") ++end;
    Mask(text, edits, at + 2, end);
    return end;
  }
  if (c == '{') return at;
  if (c == '[') {
    size_t end = at + 1;
    while (end < text.size() && text[end] != ']' && !IsLineEnd(text[end])) ++end;
    Mask(text, edits, at + 1, end);
    return end;
  }
  size_t end = at;
  while (end < text.size() && !EndsValue(text[end]) && !IsOneOf(text[end], " \"',;&}])>")) ++end;
  std::string lowered = AsciiLowered(text.substr(at, end - at));
  if (lowered == "null" || lowered == "true" || lowered == "false" || lowered == "nil" || lowered == "none" ||
      text.substr(at, 5) == "<nil>")
    return end;
  Mask(text, edits, at, end);
  return end;
}

}  // namespace

size_t AfterSeparator(std::string_view text, size_t at, char key_quote) {
  if (key_quote != '\0' && at < text.size() && text[at] == key_quote) ++at;
  if (key_quote != '\0' && text.substr(at, 2) == std::string{'\\', key_quote}) at += 2;
  at = SkipSpaces(text, at);
  if (at >= text.size() || (text[at] != '=' && text[at] != ':')) return std::string_view::npos;
  if (text.substr(at, 3) == "://") return std::string_view::npos;
  return SkipSpaces(text, at + 1);
}

bool SecretName(std::string_view lowered) {
  while (!lowered.empty() && lowered.front() == '-') lowered.remove_prefix(1);
  // Error codes are named for what they are about: SignatureDoesNotMatch: The
  // request signature..., InvalidAccessKeyId: The Access Key Id you provided...
  if (ContainsAny(lowered, {"invalid", "doesnotmatch", "mismatch", "expired", "missing", "notfound", "required",
                            "denied", "malformed", "error", "failed", "exceeded", "unsupported"}))
    return false;
  if (ContainsAny(lowered, {"password", "passwd", "passphrase", "secret", "token", "apikey", "api_key", "api-key",
                            "accesskey", "access_key", "access-key", "privatekey", "private_key", "private-key",
                            "credential", "signature", "sessionkey", "session_key"}))
    return true;
  return EndsInWord(lowered, "pwd") || EndsInWord(lowered, "pass") || EndsInWord(lowered, "pw") ||
         EndsInWord(lowered, "sig") || EndsInWord(lowered, "auth");
}

bool RandomLooking(std::string_view token) {
  if (token.size() < 16) return false;
  bool letter = std::any_of(token.begin(), token.end(), IsAsciiAlpha);
  bool digit = std::any_of(token.begin(), token.end(), IsAsciiDigit);
  return letter && digit;
}

void PemPrivateKeys(std::string_view text, Context&, Edits& edits) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kEnd = "-----END ";
  size_t at = 0;
  while ((at = text.find(kBegin, at)) != std::string_view::npos) {
    size_t label = at + kBegin.size();
    // The label's closing dashes within a label's length, so that a BEGIN
    // without them costs no sweep of the rest.
    size_t close = text.substr(label, 64).find("-----");
    if (close == std::string_view::npos || text.substr(label, close).find("PRIVATE KEY") == std::string_view::npos) {
      at = label;
      continue;
    }
    // Through the END line; with no END, the rest is the key's as far as anyone can tell.
    size_t end = text.find(kEnd, label + close + 5);
    if (end != std::string_view::npos) {
      size_t end_close = text.substr(end + kEnd.size(), 64).find("-----");
      end = end_close == std::string_view::npos ? RunEnd(text, end, [](char c) { return !IsLineEnd(c); })
                                                : end + kEnd.size() + end_close + 5;
    } else {
      end = text.size();
    }
    Mask(text, edits, at, end);
    at = end;
  }
}

namespace {

// userinfo (user, or user:password) as it may stand: the user mapped (root
// kept; a token or a known secret standing as one masked), the password masked.
std::string UserInfoReplacement(std::string_view userinfo, Context& context) {
  size_t colon = userinfo.find(':');
  std::string_view user = userinfo.substr(0, colon);
  bool holds_secret = std::any_of(context.secret_forms.begin(), context.secret_forms.end(),
                                  [&](const std::string& form) { return user.find(form) != std::string::npos; });
  std::string replacement;
  if (user.empty() || user == "root") {
    replacement = user;
  } else if (RandomLooking(user) || holds_secret) {
    replacement = kMask;  // https://ghp_...@host, the -i value as the user
  } else {
    replacement = context.User(user);
  }
  if (colon != std::string_view::npos) {
    replacement += ':';
    if (colon + 1 < userinfo.size()) replacement += kMask;
  }
  return replacement;
}

}  // namespace

void UrlCredentials(std::string_view text, Context& context, Edits& edits) {
  for (size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at)) {
    at += 3;
    size_t end = at;
    while (end < text.size() && end - at < 1024 && !IsAsciiSpace(text[end]) && !IsOneOf(text[end], "/?#\"'<>\\"))
      ++end;
    size_t sign = text.substr(at, end - at).rfind('@');
    if (sign == std::string_view::npos || sign == 0) continue;
    std::string_view userinfo = text.substr(at, sign);
    std::string replacement = UserInfoReplacement(userinfo, context);
    if (replacement != userinfo) edits.push_back(Edit{at, sign, std::move(replacement)});
    at += sign + 1;
  }
  // Without a scheme, as proxy variables may hold them: bob:pw@proxy.corp.lan:3128.
  // (A URL's were found above: of the two same edits, that one stands.)
  for (size_t sign = text.find('@'); sign != std::string_view::npos; sign = text.find('@', sign + 1)) {
    if (sign + 1 >= text.size() || !(IsAsciiAlnum(text[sign + 1]) || text[sign + 1] == '[')) continue;
    size_t start = sign;
    while (start > 0 && sign - start < 256 && !IsAsciiSpace(text[start - 1]) &&
           !IsOneOf(text[start - 1], "=\"'`,;([{<@/")) {
      --start;
    }
    if (start > 0 && sign - start >= 256) continue;
    std::string_view userinfo = text.substr(start, sign - start);
    size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == userinfo.size()) continue;
    std::string_view user = userinfo.substr(0, colon);
    if (user == "mailto" || std::all_of(user.begin(), user.end(), IsAsciiDigit)) continue;
    edits.push_back(Edit{start, userinfo.size(), UserInfoReplacement(userinfo, context)});
  }
}

void KnownSecrets(std::string_view text, Context& context, Edits& edits) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (const std::string& form : context.secret_forms) {
    for (size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1))
      spans.emplace_back(at, at + form.size());
  }
  std::sort(spans.begin(), spans.end());
  // Overlapping finds (one secret inside another, or repeated) become one mask.
  for (size_t i = 0; i < spans.size();) {
    auto [from, to] = spans[i];
    for (++i; i < spans.size() && spans[i].first < to; ++i) to = std::max(to, spans[i].second);
    Mask(text, edits, from, to);
  }
}

void AuthorizationValues(std::string_view text, Context&, Edits& edits) {
  ForEachRun(text, IsWordChar, [&](size_t start, size_t end) -> size_t {
    // The separator first: it is cheaper to look for than the name.
    size_t at = AfterSeparator(text, end, KeyQuote(text, start));
    if (at == std::string_view::npos || at >= text.size()) return end;
    std::string lowered = AsciiLowered(text.substr(start, end - start));
    if (!lowered.ends_with("authorization") && lowered != "cookie" && lowered != "set-cookie") return end;
    // The whole value, scheme and all: to its closing quote or bracket (Go
    // prints a header map as Authorization:[Bearer x]), else the line's end.
    size_t value_end;
    if (text[at] == '"' || text[at] == '\'') {
      value_end = QuoteEnd(text, at + 1, text[at]);
      ++at;
    } else if (text[at] == '[') {
      value_end = RunEnd(text, at + 1, [](char c) { return c != ']' && !IsLineEnd(c); });
      ++at;
    } else {
      value_end = RunEnd(text, at, [](char c) { return !IsLineEnd(c) && c != '"' && c != '\''; });
    }
    Mask(text, edits, at, value_end);
    return value_end;
  });
}

void QuerySecrets(std::string_view text, Context&, Edits& edits) {
  size_t at = 0;
  while (at < text.size()) {
    size_t name = std::string_view::npos;
    if (text[at] == '?' || text[at] == '&') {
      name = at + 1;
    } else if (text[at] == '\\' && text.substr(at, 6) == "\\u0026") {  // '&' as Go's JSON encoder writes it
      name = at + 6;
    }
    if (name == std::string_view::npos) {
      ++at;
      continue;
    }
    size_t name_end = RunEnd(text, name, IsKeyChar);
    at = name_end;
    if (name_end == name || name_end >= text.size() || text[name_end] != '=') continue;
    std::string lowered = AsciiLowered(text.substr(name, name_end - name));
    if (!SecretName(lowered) && lowered != "key" && lowered != "code" && lowered != "sig") continue;
    size_t value = name_end + 1;
    size_t end = RunEnd(text, value, [](char c) { return !EndsValue(c) && !IsOneOf(c, " &#\"'<>;\\)"); });
    Mask(text, edits, value, end);
    at = end;
  }
}

void SecretPairs(std::string_view text, Context&, Edits& edits) {
  ForEachRun(text, IsKeyChar, [&](size_t start, size_t end) -> size_t {
    // A file's name is no key: open /etc/passwd: permission denied.
    if (start > 0 && text[start - 1] == '/') return end;
    char key_quote = KeyQuote(text, start);
    size_t at = AfterSeparator(text, end, key_quote);
    if (at == std::string_view::npos || !SecretName(AsciiLowered(text.substr(start, end - start)))) return end;
    // A key that starts its line, as YAML and headers have it (password: two
    // words), holds the rest of the line unless it is quoted.
    size_t line_start = start;
    while (line_start > 0 && (IsSpace(text[line_start - 1]) || text[line_start - 1] == '-')) --line_start;
    bool starts_line = key_quote == '\0' && (line_start == 0 || IsLineEnd(text[line_start - 1]));
    if (starts_line && text[end] != '=' && at < text.size() && !IsOneOf(text[at], "\"'{[")) {
      size_t line_end = RunEnd(text, at, [](char c) { return !IsLineEnd(c); });
      Mask(text, edits, at, line_end);
      return line_end;
    }
    return MaskValue(text, at, edits);
  });
}

void SecretOptions(std::string_view text, Context&, Edits& edits) {
  auto is_token = [](char c) { return c != ' ' && !EndsValue(c); };
  auto value_option = [](std::string_view option) {
    return option == "-s" || option == "--s" || option == "-i" || option == "--i";
  };
  // Command lines as ps and /proc show them: "-s VALUE", "-s=VALUE", "--secret VALUE".
  ForEachRun(text, is_token, [&](size_t start, size_t end) -> size_t {
    if (start > 0 && !IsAsciiSpace(text[start - 1])) return end;
    start = SkipEscape(text, start);  // a command line in a JSON string, after \n or \t
    std::string_view token = text.substr(start, end - start);
    if (token.size() < 2 || token[0] != '-') return end;
    size_t equals = token.find('=');
    if (equals != std::string_view::npos) {
      if (value_option(token.substr(0, equals))) Mask(text, edits, start + equals + 1, end);
      return end;
    }
    if (!value_option(token) && !(token.starts_with("--") && SecretName(AsciiLowered(token)))) return end;
    size_t value = SkipSpaces(text, end);
    if (value == end) return end;
    size_t value_end = RunEnd(text, value, is_token);
    Mask(text, edits, value, value_end);
    return value_end;
  });
  // The same as a JSON list of arguments: "-s","VALUE".
  for (size_t at = text.find("\"-"); at != std::string_view::npos; at = text.find("\"-", at + 1)) {
    size_t close = text.substr(at + 1, 64).find('"');
    if (close == std::string_view::npos) continue;
    close += at + 1;
    std::string_view option = text.substr(at + 1, close - at - 1);
    if (!value_option(option) && !(option.starts_with("--") && SecretName(AsciiLowered(option)))) continue;
    size_t next = SkipSpaces(text, close + 1);
    if (next >= text.size() || text[next] != ',') continue;
    next = SkipSpaces(text, next + 1);
    if (next >= text.size() || text[next] != '"') continue;
    Mask(text, edits, next + 1, QuoteEnd(text, next + 1, '"'));
  }
}

void TokenForms(std::string_view text, Context&, Edits& edits) {
  auto all = [](std::string_view s, auto pred) { return std::all_of(s.begin(), s.end(), pred); };
  auto upper_or_digit = [](char c) { return (c >= 'A' && c <= 'Z') || IsAsciiDigit(c); };
  ForEachRun(text, IsWordChar, [&](size_t start, size_t end) -> size_t {
    if (start > 0 && SkipEscape(text, start - 1) == start + 1) ++start;  // \nAKIA...
    std::string_view word = text.substr(start, end - start);
    bool secret =
        ((word.starts_with("AKIA") || word.starts_with("ASIA")) && word.size() == 20 && all(word, upper_or_digit)) ||
        (word.starts_with("LTAI") && word.size() >= 16 && word.size() <= 34 && all(word, IsAsciiAlnum)) ||
        ((word.starts_with("ghp_") || word.starts_with("gho_") || word.starts_with("ghs_") ||
          word.starts_with("ghu_") || word.starts_with("ghr_")) &&
         word.size() >= 36) ||
        (word.starts_with("github_pat_") && word.size() >= 40) ||
        ((word.starts_with("xoxb-") || word.starts_with("xoxp-") || word.starts_with("xoxa-")) && word.size() >= 20) ||
        (word.starts_with("glpat-") && word.size() >= 20);
    if (secret) {
      Mask(text, edits, start, end);
      return end;
    }
    // A JSON web token: three base64url parts, the first two JSON objects ("eyJ").
    if (word.starts_with("eyJ") && word.size() >= 10 && end < text.size() && text[end] == '.') {
      size_t second = RunEnd(text, end + 1, IsWordChar);
      if (second - end > 10 && second < text.size() && text[second] == '.') {
        size_t third = RunEnd(text, second + 1, IsWordChar);
        Mask(text, edits, start, third);
        return third;
      }
    }
    return end;
  });
}

void TokensAfterSecretNames(std::string_view text, Context&, Edits& edits) {
  auto is_separator = [](char c) { return IsSpace(c) || c == ':' || c == '"' || c == '\''; };
  auto is_token = [](char c) { return IsAsciiAlnum(c) || IsOneOf(c, "+/=_.~-"); };
  ForEachRun(text, IsWordChar, [&](size_t start, size_t end) -> size_t {
    if (end - start < 3 || end >= text.size() || !is_separator(text[end])) return end;
    std::string lowered = AsciiLowered(text.substr(start, end - start));
    if (!ContainsAny(lowered, {"secret", "token", "passw", "key", "credential", "signature", "bearer"})) return end;
    // "key LTAI...", "access key id: LTAI...", "token is 9f...": up to two short
    // words between the name and the token, each after a separator.
    size_t at = end;
    for (int words = 0;; ++words) {
      size_t after = RunEnd(text, at, is_separator);
      if (after == at || after - at > 8) return end;
      at = after;
      size_t word_end = RunEnd(text, at, IsAsciiAlpha);
      if (words == 2 || word_end == at || word_end - at > 12 || word_end >= text.size() ||
          !is_separator(text[word_end]))
        break;
      at = word_end;
    }
    size_t token_end = RunEnd(text, at, is_token);
    if (!RandomLooking(text.substr(at, token_end - at))) return end;
    Mask(text, edits, at, token_end);
    return token_end;
  });
}

}  // namespace qv::redact
