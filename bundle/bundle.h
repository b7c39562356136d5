// The bundle action: everything support asks for in one archive, redacted
// through one Redactor: the check, diagnose and network documents, the host's
// facts, excerpts of the logs and a README first; the map back beside it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check/recipes.h"
#include "common/language.h"
#include "common/source_type.h"
#include "diagnose/diagnose.h"
#include "network/prober.h"
#include "network/tables.h"
#include "redact/redactor.h"

namespace qv::bundle {

// The archive's bound, whatever the logs: excerpts are left out to keep it.
inline constexpr size_t kMaxArchiveBytes = 10 << 20;

struct BundleRequest {
  SourceType source_type;
  std::string location;  // -l
  std::string region;    // -r, empty or supported
  Language language = Language::kZh;
  std::string archive_path;          // where to write it; empty: DefaultArchiveName in the working directory
  std::vector<std::string> secrets;  // -i, -s: never written, wherever they appear
  // The options of the run as the README lists them ("-t", "file"), secrets already masked.
  std::vector<std::pair<std::string, std::string>> options;
  int64_t now = 0;  // Unix time: the default name's and every member's
};

struct BundleResult {
  std::string path;      // the archive's
  std::string map_path;  // the map's, beside it
  uint64_t size = 0;     // the archive's bytes
  std::vector<std::string> members;   // in the archive's order
  std::vector<redact::RuleUse> uses;  // every rule, over every member
};

// "qv-bundle-20270103T084339Z.tar.gz" for now (UTC).
std::string DefaultArchiveName(int64_t now);

// The map's path: the archive's without ".tar.gz" (or as it is, where it does
// not end so), then "-map.txt".
std::string MapPath(const std::string& archive_path);

// Runs diagnose (and its check), the region's network test where a region is
// known, gathers the rest and writes the archive and the map, each of mode
// 0600 by the rules of WriteOutputFile. Throws WriteError naming the path that
// could not be written, with nothing of the bundle left behind; InternalError
// as the actions do.
BundleResult MakeBundle(const check::RecipeList& catalogue, const network::EndpointTables& tables,
                        const network::Prober& prober, const BundleRequest& request,
                        const diagnose::DiagnoseEvents& events = {});

}  // namespace qv::bundle
