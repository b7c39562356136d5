#include "inspect/check.h"

#include <sys/stat.h>

#include "inspect/agent_path.h"
#include "inspect/grep_file.h"
#include "inspect/recipes.h"
#include "util/doc_link.h"

namespace qv::inspect {
namespace {

// The log directory for sourceType when -l is empty; none after setting why not.
std::optional<std::string> DefaultLogDirectory(CheckResult& result) {
  if (result.source_type == "file") {
    std::string path = AgentPathFromProcessList(ReadProcessList());
    if (path.empty()) {
      result.outcome = CheckOutcome::kClientNotRunning;
      return std::nullopt;
    }
    return path;
  }
  if (result.source_type == "db") return "/var/log/sqlkeep3";
  if (result.source_type == "vm") return "/opt/corvexa/vlt/logs";
  result.outcome = CheckOutcome::kUnsupportedSourceType;
  return std::nullopt;
}

// True when path, links followed, is a directory; otherwise sets why not.
bool CheckLogDirectory(const std::string& path, CheckResult& result) {
  struct stat info {};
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

std::string CheckMessage(const CheckResult& result) {
  switch (result.outcome) {
    case CheckOutcome::kNothingFound:
      return *result.log_path + "检测完成，未发现异常。若需要进一步检测，建议指定路径或进行网络检测。参考:" +
             DocLink("/document_detail/463115.html") + "\n";
    case CheckOutcome::kClientNotRunning:
      return "vlt客户端进程未启动，建议参照" + DocLink("/document_detail/422771.html") + " 检查并修复运行状态\n";
    case CheckOutcome::kPathMissing:
      return "Cannot find agent installation path\n";
    case CheckOutcome::kNotADirectory:
      return "Error: log path is not dir";
    case CheckOutcome::kUnsupportedSourceType:
      return "Not supported sourceType " + result.source_type;
    case CheckOutcome::kProblemsFound:
    case CheckOutcome::kError:
      break;
  }
  return "";
}

CheckResult Check(std::string_view sourceType, std::string_view agentPath, scan::LineNumbers numbers,
                  const std::function<void(const CheckResult&)>& located) {
  CheckResult result;
  result.source_type = sourceType;
  result.log_path = agentPath.empty() ? DefaultLogDirectory(result) : std::string(agentPath);
  if (!result.log_path) return result;
  if (located) located(result);
  if (!CheckLogDirectory(*result.log_path, result)) return result;
  Scanner scanner = MakeScanner(RecipeArray);
  try {
    // Kept whole until the walk ends: a fatal error must leave no partial report.
    result.report = WalkLogs(scanner, *result.log_path, sourceType, numbers);
  } catch (const FatalError& e) {
    result.outcome = CheckOutcome::kError;
    result.error = e;
    return result;
  }
  result.outcome = result.report.dailyDiagInfo.empty() ? CheckOutcome::kNothingFound : CheckOutcome::kProblemsFound;
  return result;
}

}  // namespace qv::inspect
