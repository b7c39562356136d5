#include "cli/app.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "endpoints/region_info.h"
#include "inspect/check.h"
#include "inspect/precheck.h"
#include "inspect/recipes.h"
#include "inspect/tables.h"
#include "probe/check.h"
#include "util/error.h"
#include "util/output.h"

namespace qv {
namespace {

// The access key and its id stay readable to every user in /proc/PID/cmdline
// for as long as qv runs; nothing needs them after parsing.
void ScrubSecrets(const ParseResult& result, char** args) {
  for (const ValueSpan& span : result.spans) {
    if (span.name != "s" && span.name != "i") continue;
    for (size_t k = 0; k < span.length; ++k) args[span.arg][span.offset + k] = 'x';
  }
}

// Returns kExitOk when region is supported, else prints why and returns kExitRegion.
int validateRegion(const std::string& region) {
  if (region.empty()) {
    Out("Please select region: -r cn-hangzhou or -r cn-shanghai\n");
    return kExitRegion;
  }
  if (probe::DepotRegionInfo.contains(region)) return kExitOk;
  Out("Not supported region: " + region + "\n");
  return kExitRegion;
}

int Dispatch(const Options& options, const FlagSet& set) {
  if (options.Help) {
    Err(UsageText(set));
    return kExitOk;
  }
  if (options.Action == "network") {
    if (int status = validateRegion(options.Region); status != kExitOk) return status;
    inspect::VltCheck(options.SourceType, options.Region, options.Verbose);
  } else if (options.Action == "check") {
    inspect::Check(options.SourceType, options.Location, options.Verbose);
  } else {
    Err(UnknownActionNote(options.Action));
  }
  return kExitOk;
}

// Start-up, options and dispatch; what cannot go on is thrown to RunQv.
int Run(int argc, char** argv) {
  Startup();
  FlagSet set = DeclareOptions();
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParseResult result = ParseFlags(set, args);
  ScrubSecrets(result, argv + 1);
  switch (result.status) {
    case ParseResult::Status::kHelp:
      Err(UsageText(set));
      return kExitUsage;
    case ParseResult::Status::kError:
      Err(result.error + "\n" + UsageText(set));
      return kExitUsage;
    case ParseResult::Status::kOk:
      break;
  }
  Options options = ToOptions(result);
  if (result.stop == ParseResult::Stop::kNonOption && !options.Help) {
    Err(IgnoredArgumentsNote(args[result.stop_arg]));
  }
  int status = Dispatch(options, set);
  FlushOut();
  return status;
}

}  // namespace

void Startup() {
  inspect::InitRecipeArray();
  inspect::initRegionInfo();
  probe::initRegionInfo();
}

int RunQv(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const FatalError& e) {
    Err(FatalLine(e));
    return kExitFatal;
  } catch (const InternalError& e) {
    // A defective built-in document, at start-up or when the check compiles the
    // catalogue, or a failure of the scan engine.
    Err("internal error: " + std::string(e.what()) + "\n");
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    Err("internal error: out of memory\n");
    return kExitUsage;
  } catch (const std::exception& e) {
    Err("internal error: " + std::string(e.what()) + "\n");
    return kExitUsage;
  }
}

}  // namespace qv
