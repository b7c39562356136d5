#include "check/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include "check/agent_path.h"
#include "check/recipes.h"
#include "check/scanner.h"

namespace qv::check {
namespace {

// The log directory of the running client, from the process list; none after
// setting why not: none is listed, no ps can list it, or the list was cut
// short before a trusted client.
std::optional<std::string> ClientLogDirectory(CheckResult& result) {
  std::string ps = FindPs();
  if (ps.empty()) {
    result.no_ps = true;
    result.outcome = CheckOutcome::kClientNotRunning;
    return std::nullopt;
  }
  ProcessList list = ReadProcessList(ps);
  result.process_list_cut = list.cut;
  bool whole = list.cut == ProcessListCut::kWhole;
  ClientProcess client = ClientFromProcessList(list.output, whole, InspectProcess, geteuid());
  // The rest of a list cut short may hold the client: no line of its first
  // part that is not the client answers, nor does the absence of any.
  if (!whole && !client.trusted) {
    result.outcome = CheckOutcome::kProcessListIncomplete;
    return std::nullopt;
  }
  if (client.agent_path.empty()) {
    result.outcome = CheckOutcome::kClientNotRunning;
    return std::nullopt;
  }
  result.client = client;
  return client.agent_path;
}

// The log directory for sourceType when -l is empty; none after setting why not.
std::optional<std::string> DefaultLogDirectory(CheckResult& result) {
  switch (result.source_type.kind) {
    case SourceKind::kFile: return ClientLogDirectory(result);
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

// The log directory settled and walked into result; returns early on whatever ends it.
void LocateAndWalk(CheckResult& result, const RecipeList& catalogue, std::string_view agentPath,
                   scan::LineNumbers numbers, const CheckEvents& events, bool keep_places) {
  const SourceType& sourceType = result.source_type;
  result.log_path = agentPath.empty() ? DefaultLogDirectory(result) : std::string(agentPath);
  if (!result.log_path) return;
  if (events.located) events.located(result);
  if (!CheckLogDirectory(*result.log_path, result)) return;
  Scanner scanner = MakeScanner(catalogue);
  scanner.keep_places = keep_places;
  try {
    // Kept whole until the walk ends: a fatal error must leave no partial report.
    result.report = WalkLogs(scanner, *result.log_path, sourceType, numbers, events.walked);
  } catch (const FatalError& e) {
    result.outcome = CheckOutcome::kError;
    result.error = e;
    return;
  }
  result.outcome = result.report.dailyDiagInfo.empty() ? CheckOutcome::kNothingFound : CheckOutcome::kProblemsFound;
}

}  // namespace

std::vector<NoteKind> CheckNotes(const CheckResult& result) {
  std::vector<NoteKind> notes;
  if (result.no_ps) notes.push_back(NoteKind::kNoPs);
  if (result.process_list_cut != ProcessListCut::kWhole) notes.push_back(NoteKind::kProcessListIncomplete);
  if (result.client && !result.client->trusted) notes.push_back(NoteKind::kUntrustedClientProcess);
  if (result.client && !result.client->other_agent_path.empty()) notes.push_back(NoteKind::kOtherClient);
  if (result.report.no_day_directories) notes.push_back(NoteKind::kNoDayDirectories);
  // "Nothing found" must not read as all being well while the client logs errors qv has no recipe for.
  if (result.outcome == CheckOutcome::kNothingFound && result.report.unknown.lines > 0) {
    notes.push_back(NoteKind::kUnknownErrors);
  }
  return notes;
}

CheckResult Check(const RecipeList& catalogue, const SourceType& sourceType, std::string_view agentPath,
                  scan::LineNumbers numbers, const CheckEvents& events, bool keep_places) {
  CheckResult result;
  result.source_type = sourceType;
  result.single_file = SingleFileLayout(sourceType);
  LocateAndWalk(result, catalogue, agentPath, numbers, events, keep_places);
  // Once per run, from the days: nothing here runs per file or per line.
  result.evidence = GatherEvidence(result.report, result.log_path.value_or(""), result.single_file, catalogue);
  if (!result.single_file) result.dated = DateDays(result.report.days_read);
  result.notes = CheckNotes(result);
  return result;
}

}  // namespace qv::check
