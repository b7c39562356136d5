// The option parser on any argument vector (the input split at NUL bytes): it
// never crashes, ends in ok, error or help, names its error with one of the
// four messages, every value span it reports lies inside its argument and
// holds the value, since the secret scrubbing writes through those spans, and
// the argument it says it stopped at is one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag_set.h"
#include "cli/options.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string_view> SplitAtNul(std::string_view input) {
  std::vector<std::string_view> args;
  while (true) {
    size_t end = input.find('\0');
    args.push_back(input.substr(0, end));
    if (end == std::string_view::npos) return args;
    input.remove_prefix(end + 1);
  }
}

bool StartsWithKnownError(std::string_view error) {
  for (std::string_view message : {"flag provided but not defined: -", "bad flag syntax: ",
                                   "flag needs an argument: -", "invalid boolean value \""}) {
    if (error.starts_with(message)) return true;
  }
  return false;
}

void CheckSpans(const qv::ParseResult& result, const std::vector<std::string_view>& args) {
  for (const qv::ValueSpan& span : result.spans) {
    Require(span.arg < args.size());
    Require(span.offset <= args[span.arg].size());
    Require(span.length <= args[span.arg].size() - span.offset);
    Require(result.values.contains(span.name));
  }
  if (result.status != qv::ParseResult::Status::kOk) return;
  // The last value given for an option is the one it keeps.
  for (auto it = result.spans.rbegin(); it != result.spans.rend(); ++it) {
    bool seen = false;
    for (auto later = result.spans.rbegin(); later != it; ++later) seen |= later->name == it->name;
    if (seen) continue;
    Require(args[it->arg].substr(it->offset, it->length) == result.values.at(it->name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qv::FlagSet set = qv::DeclareOptions();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args = SplitAtNul(input);
  qv::ParseResult result = qv::ParseFlags(set, args);
  switch (result.status) {
    case qv::ParseResult::Status::kOk:
    case qv::ParseResult::Status::kHelp:
      Require(result.error.empty());
      break;
    case qv::ParseResult::Status::kError:
      Require(StartsWithKnownError(result.error));
      break;
    default:
      Require(false);
  }
  if (result.status == qv::ParseResult::Status::kOk) {
    Require(result.values.size() == set.flags.size());
    Require(result.values.at("h") == "true" || result.values.at("h") == "false");
    qv::ToOptions(result);
    // The note on a stopped parse names that argument: it must be there, and no option.
    if (result.stop == qv::ParseResult::Stop::kNonOption) {
      Require(result.stop_arg < args.size());
      Require(args[result.stop_arg].size() < 2 || args[result.stop_arg][0] != '-');
    }
  }
  // Every value taken lies before the first word left unread, which the
  // scrub of secrets reads on from.
  Require(result.unread <= args.size());
  for (const qv::ValueSpan& span : result.spans) Require(span.arg < result.unread);
  CheckSpans(result, args);
  return 0;
}
