// A message as the tokens its kind is told by: split on white space, each
// variable part (numbers, identifiers, addresses, names, paths, quoted and
// key=value values, durations, dates) masked as kWildcard, the rest as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::kinds {

// Tokens joined by single spaces in text, ends[i] the end of token i there. No
// token holds an ASCII white space, so splitting text on spaces gives them back.
struct Tokens {
  std::string text;
  std::vector<uint32_t> ends;

  size_t size() const { return ends.size(); }
  std::string_view at(size_t i) const {
    size_t start = i == 0 ? 0 : ends[i - 1] + 1;
    return std::string_view(text).substr(start, ends[i] - start);
  }
  void clear() {
    text.clear();
    ends.clear();
  }
};

// The masked tokens of message into out, reusing its space.
void MaskTokens(std::string_view message, Tokens& out);

// The tokens of a template (already masked) into out.
void SplitTemplate(std::string_view pattern, Tokens& out);

// Whether a token stripped of the punctuation around it is variable as a whole.
bool IsVariable(std::string_view core);

}  // namespace qv::kinds
