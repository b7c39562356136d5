#include "util/fill.h"

#include "util/error.h"

namespace qv {

std::string Fill(std::string_view pattern, std::initializer_list<FillValue> values) {
  std::string text;
  text.reserve(pattern.size());
  for (size_t at = 0; at < pattern.size();) {
    size_t open = pattern.find('{', at);
    size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
    if (close == std::string_view::npos) {
      text.append(pattern.substr(at));
      break;
    }
    text.append(pattern.substr(at, open - at));
    std::string_view name = pattern.substr(open + 1, close - open - 1);
    const FillValue* value = nullptr;
    for (const FillValue& candidate : values) {
      if (candidate.first == name) value = &candidate;
    }
    if (value == nullptr) throw InternalError("text \"" + std::string(pattern) + "\" has no value for {" + std::string(name) + "}");
    text.append(value->second);
    at = close + 1;
  }
  return text;
}

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  std::string text;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0 && digits[k - 1] != '-') text += ',';
    text += digits[k];
  }
  return text;
}

}  // namespace qv
