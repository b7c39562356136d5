/*
 * Runs one check from the choice of log directory to an outcome, and words that outcome for the
 * user. Check fills a CheckResult step by step and returns early with the reason once a step
 * fails: no directory to choose, no such directory, or a fatal error during the walk. LocatedLine
 * and CheckMessage later turn the finished result into text in the chosen language, so they depend
 * on the fields that Check has set by then.
 */
#include "inspect/check.h"

#include <sys/stat.h>

#include "inspect/agent_path.h"
#include "inspect/check_texts.h"
#include "inspect/grep_file.h"
#include "inspect/recipes.h"
#include "util/doc_link.h"
#include "util/fill.h"

namespace qv::inspect {
namespace {

// The log directory for sourceType when -l is empty; none after setting why not.
std::optional<std::string> DefaultLogDirectory(CheckResult& result) {
  switch (result.source_type.kind) {
    case SourceKind::kFile: {
      std::string path = AgentPathFromProcessList(ReadProcessList());
      if (path.empty()) {
        result.outcome = CheckOutcome::kClientNotRunning;
        return std::nullopt;
      }
      return path;
    }
    case SourceKind::kDb: return "/var/log/sqlkeep3";
    case SourceKind::kVm: return "/opt/corvexa/vlt/logs";
    case SourceKind::kOther: break;
  }
  result.outcome = CheckOutcome::kUnsupportedSourceType;
  return std::nullopt;
}

// True when path, links followed, is a directory; otherwise sets why not.
bool CheckLogDirectory(const std::string& path, CheckResult& result) {
  struct stat info {};
  // Whatever makes stat fail, a denied parent directory included, is reported as a missing path.
  if (stat(path.c_str(), &info) != 0) {
    result.outcome = CheckOutcome::kPathMissing;
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    result.outcome = CheckOutcome::kNotADirectory;
    return false;
  }
  return true;
}

}  // namespace

// log_path must be set, which holds from the moment Check calls events.located.
std::string LocatedLine(const CheckResult& result, Language language) {
  return Fill(CheckTextsIn(language).located, {{"path", *result.log_path}});
}

std::string CheckMessage(const CheckResult& result, Language language) {
  const CheckTexts& texts = CheckTextsIn(language);
  switch (result.outcome) {
    case CheckOutcome::kNothingFound:
      return Fill(texts.nothing_found, {{"path", *result.log_path}, {"link", DocLink("/document_detail/463115.html")}});
    case CheckOutcome::kClientNotRunning:
      return Fill(texts.client_not_running, {{"link", DocLink("/document_detail/422771.html")}});
    case CheckOutcome::kPathMissing:
      return std::string(texts.path_missing);
    case CheckOutcome::kNotADirectory:
      return std::string(texts.not_a_directory);
    case CheckOutcome::kUnsupportedSourceType:
      return Fill(texts.unsupported_source_type, {{"type", SourceTypeName(result.source_type)}});
    // These two have no closing message here; their content is in result.report and result.error.
    case CheckOutcome::kProblemsFound:
    case CheckOutcome::kError:
      break;
  }
  return "";
}

CheckResult Check(const SourceType& sourceType, std::string_view agentPath, scan::LineNumbers numbers,
                  const CheckEvents& events) {
  CheckResult result;
  result.source_type = sourceType;
  // A given path is taken for every source type, so kUnsupportedSourceType and kClientNotRunning
  // can arise only when agentPath is empty.
  result.log_path = agentPath.empty() ? DefaultLogDirectory(result) : std::string(agentPath);
  if (!result.log_path) return result;
  // The callback comes before the directory is examined, so it also fires for a path that then
  // proves missing, and it must not rely on result.outcome.
  if (events.located) events.located(result);
  if (!CheckLogDirectory(*result.log_path, result)) return result;
  // RecipeArray has to be filled by InitRecipeArray before this. An InternalError from a bad
  // identifier arises outside the try block and leaves Check.
  Scanner scanner = MakeScanner(RecipeArray);
  try {
    // Kept whole until the walk ends: a fatal error must leave no partial report.
    result.report = WalkLogs(scanner, *result.log_path, sourceType, numbers, events.walked);
  } catch (const FatalError& e) {
    result.outcome = CheckOutcome::kError;
    result.error = e;
    return result;
  }
  result.outcome = result.report.dailyDiagInfo.empty() ? CheckOutcome::kNothingFound : CheckOutcome::kProblemsFound;
  return result;
}

}  // namespace qv::inspect
