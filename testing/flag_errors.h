// The command lines whose options cannot be parsed, each with its one error
// line: the parser's own tests and qv's end-to-end tests walk the same table.
#pragma once

#include <string>
#include <vector>

namespace qv::testing {

struct FlagErrorCase {
  std::vector<std::string> args;
  std::string error;  // without the line feed and the usage that follow it
};

// One hyphen before the name, never the value.
inline const std::vector<FlagErrorCase>& FlagErrors() {
  static const std::vector<FlagErrorCase> cases = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-m", "precheck", "-r", "cn-hangzhou"}, "flag provided but not defined: -m"},
      {{"--m=precheck"}, "flag provided but not defined: -m"},
      {{"--x=secret"}, "flag provided but not defined: -x"},
      {{"-H"}, "flag provided but not defined: -H"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-a", "none", "--r"}, "flag needs an argument: -r"},
      {{"-h=yes"}, "invalid boolean value \"yes\" for -h: parse error"},
      {{"--h="}, "invalid boolean value \"\" for -h: parse error"},
  };
  return cases;
}

}  // namespace qv::testing
