#include "cli/options.h"

#include "util/quote.h"

namespace qv {

FlagSet DeclareOptions() {
  FlagSet set;
  DeclareBool(set, "h", false, "this help");
  DeclareString(set, "a", "check", "which action: check, network");
  DeclareString(set, "r", "", "which region: cn-hangzhou, cn-shanghai");
  DeclareString(set, "t", "file", "which type: file, vm, or db");
  DeclareString(set, "l", "", "location of the logs");
  DeclareString(set, "i", "", "access key id");
  DeclareString(set, "s", "", "access key secret");
  DeclareString(set, "e", "", "depot endpoint");
  DeclareString(set, "b", "", "bucket");
  DeclareBool(set, "v", false, "show what each verdict and finding rests on");
  return set;
}

Options ToOptions(const ParseResult& result) {
  auto value = [&](const char* name) { return result.values.at(name); };
  return Options{value("h") == "true", value("a"), value("r"), value("t"), value("l"),
                 value("i"),           value("s"), value("e"), value("b"),
                 value("v") == "true"};
}

std::string UsageText(const FlagSet& set) {
  // The banner names an -m option that was never declared; scripts match it as is.
  return " version: quorvel/2.0.0\n"
         "Usage: qv [-r regionId] [-m mode] [-i akId] [-s akSecret] [-e depotEndpoint] "
         "[-b bucketName]\n\nOptions:\n\tqv -m precheck -r cn-hangzhou \n" +
         FlagDefaults(set);
}

std::string IgnoredArgumentsNote(std::string_view arg) {
  std::string note = "qv: " + Quote(arg) + " is not an option; it and what follows are ignored";
  // The action typed as a word, as if it were a subcommand.
  if (arg == "check" || arg == "network") note += " (the action is chosen with -a " + std::string(arg) + ")";
  return note + "\n";
}

std::string UnknownActionNote(std::string_view action) {
  return "qv: unknown action " + Quote(action) + " (use -a check or -a network)\n";
}

}  // namespace qv
