#include "cli/flag_set.h"

#include <algorithm>

#include "util/quote.h"

namespace qv {
namespace {

const Flag* Find(const FlagSet& set, std::string_view name) {
  for (const Flag& flag : set.flags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

// 1 or 0 for the spellings a boolean may take, -1 for anything else.
int ParseBool(std::string_view value) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (value == yes) return 1;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (value == no) return 0;
  }
  return -1;
}

ParseResult Fail(ParseResult result, size_t unread, std::string error) {
  result.unread = unread;
  result.status = ParseResult::Status::kError;
  result.error = std::move(error);
  return result;
}

}  // namespace

void DeclareString(FlagSet& set, std::string name, std::string default_value, std::string help) {
  set.flags.push_back({std::move(name), false, std::move(default_value), std::move(help)});
}

void DeclareBool(FlagSet& set, std::string name, bool default_value, std::string help) {
  set.flags.push_back({std::move(name), true, default_value ? "true" : "false", std::move(help)});
}

ParseResult ParseFlags(const FlagSet& set, const std::vector<std::string_view>& args) {
  ParseResult result;
  for (const Flag& flag : set.flags) result.values[flag.name] = flag.default_value;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      result.stop = ParseResult::Stop::kNonOption;
      result.stop_arg = i;
      result.unread = i;
      return result;
    }
    size_t hyphens = arg[1] == '-' ? 2 : 1;
    if (arg == "--") {
      result.stop = ParseResult::Stop::kDoubleHyphen;
      result.unread = i + 1;
      return result;
    }
    std::string_view name = arg.substr(hyphens);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail(std::move(result), i + 1, "bad flag syntax: " + std::string(arg));
    }
    bool has_value = false;
    std::string_view value;
    size_t value_offset = 0;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      has_value = true;
      value = name.substr(eq + 1);
      value_offset = hyphens + eq + 1;
      name = name.substr(0, eq);
    }
    const Flag* flag = Find(set, name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        result.status = ParseResult::Status::kHelp;
        result.unread = i + 1;
        return result;
      }
      return Fail(std::move(result), i + 1, "flag provided but not defined: -" + std::string(name));
    }
    if (flag->boolean) {
      int parsed = has_value ? ParseBool(value) : 1;
      if (parsed < 0) {
        return Fail(std::move(result), i + 1, "invalid boolean value " + Quote(value) + " for -" +
                                           std::string(name) + ": parse error");
      }
      result.values[flag->name] = parsed ? "true" : "false";
      continue;
    }
    if (!has_value) {
      if (i + 1 == args.size()) {
        return Fail(std::move(result), i + 1, "flag needs an argument: -" + std::string(name));
      }
      value = args[++i];
      value_offset = 0;
    }
    result.values[flag->name] = std::string(value);
    result.spans.push_back({flag->name, i, value_offset, value.size()});
  }
  result.unread = args.size();
  return result;
}

std::string FlagDefaults(const FlagSet& set) {
  std::vector<const Flag*> sorted;
  for (const Flag& flag : set.flags) sorted.push_back(&flag);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* flag : sorted) {
    std::string entry = "  -" + flag->name;
    if (!flag->boolean) entry += " string";
    // A short entry keeps its help on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    entry += flag->help;
    if (!flag->default_value.empty() && flag->default_value != "false") {
      entry += flag->boolean ? " (default " + flag->default_value + ")"
                             : " (default " + Quote(flag->default_value) + ")";
    }
    out += entry + "\n";
  }
  return out;
}

}  // namespace qv
