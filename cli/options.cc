#include "cli/options.h"

namespace qv {

FlagSet DeclareOptions() {
  FlagSet set;
  DeclareBool(set, "h", false, "this help");
  DeclareString(set, "a", "check", "which action: check, network, diagnose, bundle");
  DeclareString(set, "r", "", "which region: cn-hangzhou, cn-shanghai");
  DeclareString(set, "t", "file", "which type: file, vm, or db");
  DeclareString(set, "l", "", "location of the logs");
  DeclareString(set, "i", "", "access key id");
  DeclareString(set, "s", "", "access key secret");
  DeclareString(set, "e", "", "depot endpoint");
  DeclareString(set, "b", "", "bucket");
  DeclareBool(set, "v", false, "show what each verdict and finding rests on");
  DeclareBool(set, "json", false, "print the report as one JSON document");
  DeclareString(set, "lang", "zh", "language of the report: zh or en");
  DeclareString(set, "metrics", "", "write the result as Prometheus metrics to this file");
  DeclareString(set, "o", "", "bundle: write the archive to this file");
  return set;
}

ActionKind ParseAction(std::string_view text) {
  if (text == "check") return ActionKind::kCheck;
  if (text == "network") return ActionKind::kNetwork;
  if (text == "diagnose") return ActionKind::kDiagnose;
  if (text == "bundle") return ActionKind::kBundle;
  return ActionKind::kUnknown;
}

Options ToOptions(const ParseResult& result) {
  auto value = [&](const char* name) { return result.values.at(name); };
  return Options{value("h") == "true", value("a"), value("r"), value("t"), value("l"),
                 value("i"),           value("s"), value("e"), value("b"),
                 value("v") == "true", value("json") == "true", value("lang"), value("metrics"),
                 value("o")};
}

std::string UsageText(const FlagSet& set) {
  // The banner names an -m option that was never declared; scripts match it as is.
  return " version: quorvel/" QV_VERSION "\n"
         "Usage: qv [-r regionId] [-m mode] [-i akId] [-s akSecret] [-e depotEndpoint] "
         "[-b bucketName]\n\nOptions:\n\tqv -m precheck -r cn-hangzhou \n" +
         FlagDefaults(set);
}

}  // namespace qv
