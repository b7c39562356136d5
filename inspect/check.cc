#include "inspect/check.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "inspect/agent_path.h"
#include "inspect/grep_file.h"
#include "inspect/notes.h"
#include "inspect/recipes.h"
#include "inspect/report.h"
#include "util/doc_link.h"
#include "util/output.h"

namespace qv::inspect {
namespace {

// The log directory for sourceType when -l is empty, or none after saying why.
std::optional<std::string> DefaultLogDirectory(std::string_view sourceType) {
  if (sourceType == "file") {
    std::string path = AgentPathFromProcessList(ReadProcessList());
    if (path.empty()) {
      Out("vlt客户端进程未启动，建议参照" + DocLink("/document_detail/422771.html") + " 检查并修复运行状态\n");
      return std::nullopt;
    }
    return path;
  }
  if (sourceType == "db") return "/var/log/sqlkeep3";
  if (sourceType == "vm") return "/opt/corvexa/vlt/logs";
  Out("Not supported sourceType " + std::string(sourceType));
  return std::nullopt;
}

// True when path, links followed, is a directory; otherwise says why not.
bool CheckLogDirectory(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    Out("Cannot find agent installation path\n");
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    Out("Error: log path is not dir");
    return false;
  }
  return true;
}

// The log directory, settled, named and checked; none after saying why not.
std::optional<std::string> LocateLogs(std::string_view sourceType, std::string_view agentPath) {
  std::optional<std::string> log_directory =
      agentPath.empty() ? DefaultLogDirectory(sourceType) : std::string(agentPath);
  if (!log_directory) return std::nullopt;
  Out("客户端日志路径为" + *log_directory + "\n");
  if (!CheckLogDirectory(*log_directory)) return std::nullopt;
  return log_directory;
}

}  // namespace

void Check(std::string_view sourceType, std::string_view agentPath, bool verbose) {
  std::optional<std::string> log_directory = LocateLogs(sourceType, agentPath);
  // The walk of a large tree can take minutes: what this step found must show before it.
  FlushOut();
  if (!log_directory) return;
  Scanner scanner = MakeScanner(RecipeArray);
  // Rendered only after the whole walk: a fatal error must leave no partial report.
  // Lines are numbered only for -v, which alone shows the numbers.
  Report report = WalkLogs(scanner, *log_directory, sourceType,
                           verbose ? scan::LineNumbers::kCount : scan::LineNumbers::kSkip);
  Out(FormatReport(report, *log_directory, sourceType, verbose));
  if (report.no_day_directories) Err(NoDayDirectoriesNote(*log_directory));
}

}  // namespace qv::inspect
