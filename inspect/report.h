// The check action's second half: walks the log directory in the client's
// layout, scanning every file, then renders each problem once per day.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inspect/grep_file.h"

namespace qv::inspect {

// The findings of one day, files in visiting order; each problem in the first
// file that holds it only (the walk drops later repeats as it goes).
struct DailyDiagnosis {
  std::vector<FileDiagnosis> fileDiagList;
  std::string date;  // the day directory's name; empty for the database layout
};

// The findings of one run, days in visiting order; days without findings left out.
struct Report {
  std::vector<DailyDiagnosis> dailyDiagInfo;
};

// Lists agentPath, then scans "agent.log" in it ("db") or each entry of each
// day directory, newest day first. Throws FatalError on a listing or open failure.
Report WalkLogs(const Scanner& scanner, const std::string& agent_path, std::string_view source_type);

// The report's text: a heading per day (none for "db"), a line per finding,
// or the nothing-found line naming agent_path.
std::string FormatReport(const Report& report, std::string_view agent_path,
                         std::string_view source_type);

}  // namespace qv::inspect
