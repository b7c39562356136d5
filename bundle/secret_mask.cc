#include "bundle/secret_mask.h"

#include <algorithm>
#include <array>

#include "util/ascii.h"

namespace qv::bundle {
namespace {

// Parts of a secret's name, matched anywhere in it once separators are gone.
constexpr std::array<std::string_view, 14> kSecretParts = {
    "secret", "password", "passwd", "passphrase", "token",     "apikey",    "accesskey",
    "privatekey", "credential", "auth", "signature", "cookie", "sessionid", "secretkey"};

// Whole names that are a secret's only as they stand.
constexpr std::array<std::string_view, 5> kSecretNames = {"pass", "pw", "pwd", "key", "sig"};

// A byte a pair's name may hold.
bool NameByte(char c) {
  return IsAsciiAlnum(c) || c == '_' || c == '-' ||
         c == '.';
}

// A byte that ends a pair's value.
bool Separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '&'; }

}  // namespace

bool IsSecretName(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.') continue;
    folded += AsciiLower(c);
  }
  if (std::find(kSecretNames.begin(), kSecretNames.end(), folded) != kSecretNames.end()) return true;
  return std::any_of(kSecretParts.begin(), kSecretParts.end(),
                     [&](std::string_view part) { return folded.find(part) != std::string::npos; });
}

std::string MaskSecretPairs(std::string_view text) {
  std::string masked;
  size_t at = 0;
  while (at < text.size()) {
    size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) break;
    size_t start = equals;
    while (start > at && NameByte(text[start - 1])) --start;
    size_t end = equals + 1;
    while (end < text.size() && !Separator(text[end])) ++end;
    masked.append(text, at, equals + 1 - at);
    if (start < equals && IsSecretName(text.substr(start, equals - start)) && end > equals + 1) {
      masked += kMasked;
      at = end;
    } else {
      // A value may hold pairs of its own (--opts=user=a,password=b): read on from inside it.
      at = equals + 1;
    }
  }
  masked.append(text, at);
  return masked;
}

std::string MaskSecretEntry(std::string_view entry) {
  size_t equals = entry.find('=');
  std::string_view name = entry.substr(0, equals);
  if (equals != std::string_view::npos && !name.empty() && std::all_of(name.begin(), name.end(), NameByte) &&
      IsSecretName(name)) {
    return std::string(entry.substr(0, equals + 1)) + std::string(kMasked);
  }
  return MaskSecretPairs(entry);
}

std::vector<std::string> MaskCommandLine(std::vector<std::string> args) {
  bool mask_next = false;
  for (size_t k = 1; k < args.size(); ++k) {
    std::string& arg = args[k];
    if (mask_next) {
      arg = kMasked;
      mask_next = false;
      continue;
    }
    if (arg.starts_with('-')) {
      size_t equals = arg.find('=');
      std::string_view name = std::string_view(arg).substr(0, equals);
      name.remove_prefix(std::min(name.find_first_not_of('-'), name.size()));
      // -s and -i are the client's secret and id, whatever other programs mean by them.
      bool secret = name == "s" || name == "i" || IsSecretName(name);
      if (equals == std::string::npos) {
        mask_next = secret;
        continue;
      }
      if (secret) {
        arg = arg.substr(0, equals + 1) + std::string(kMasked);
        continue;
      }
    }
    arg = MaskSecretEntry(arg);
  }
  return args;
}

}  // namespace qv::bundle
