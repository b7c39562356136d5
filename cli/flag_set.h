// A set of declared command-line options and their parser: -name or --name,
// name=value, boolean and text options, stop at the first non-option. Parsing
// returns a result and never prints or exits; the caller decides both.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct Flag {
  std::string name;
  bool boolean = false;
  std::string default_value;  // "false" for a boolean
  std::string help;
};

// The declared options, in declaration order.
struct FlagSet {
  std::vector<Flag> flags;
};

// Where a value taken by the parser stands in the argument vector, so that a
// caller can overwrite it in place.
struct ValueSpan {
  std::string name;  // the option that took the value
  size_t arg = 0;    // index into the parsed arguments
  size_t offset = 0; // first byte of the value within that argument
  size_t length = 0;
};

struct ParseResult {
  enum class Status { kOk, kError, kHelp };
  // Why a successful parse ended: it read every argument, or stopped at a
  // non-option (one not starting with a hyphen, or a lone "-") which it left
  // unread with everything after it, or consumed a "--" and stopped after it.
  enum class Stop { kEnd, kNonOption, kDoubleHyphen };
  Status status = Status::kOk;
  Stop stop = Stop::kEnd;
  size_t stop_arg = 0;                        // with kNonOption, that argument's index
  // The first argument the parser did not read, whatever ended it (the end,
  // a stop, -help, an error): from there on the arguments are no option's.
  size_t unread = 0;
  std::string error;                          // the error line, without line feed
  std::map<std::string, std::string> values;  // every declared option; booleans "true"/"false"
  std::vector<ValueSpan> spans;               // every value taken, in order
};

void DeclareString(FlagSet& set, std::string name, std::string default_value, std::string help);
void DeclareBool(FlagSet& set, std::string name, bool default_value, std::string help);

// Parses args (the arguments after the program name) against set.
ParseResult ParseFlags(const FlagSet& set, const std::vector<std::string_view>& args);

// The option list: one entry per option in ascending name order, with help and
// any non-empty, non-false default.
std::string FlagDefaults(const FlagSet& set);

}  // namespace qv
