// The check action: settles the client's log directory and scans its logs
// against the catalogue. It returns what it found; writers render it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "check/agent_path.h"
#include "check/evidence.h"
#include "check/recipes.h"
#include "check/walk.h"
#include "common/note_kind.h"
#include "common/source_type.h"
#include "scan/stream_scan.h"
#include "util/error.h"

namespace qv::check {

// How a check run ended. Each but kProblemsFound and kError has one message, which the writers give.
enum class CheckOutcome {
  kProblemsFound,
  kNothingFound,
  kClientNotRunning,       // "file" without -l, and no client in the process list
  kProcessListIncomplete,  // "file" without -l, the process list cut short, and no trusted client in what was read
  kPathMissing,            // the log directory cannot be queried
  kNotADirectory,
  kUnsupportedSourceType,  // a type of no meaning, without -l
  kError,                  // a directory or file the walk must read and cannot
};

struct CheckResult {
  SourceType source_type;
  std::optional<std::string> log_path;  // as settled and named; none when it never was
  CheckOutcome outcome = CheckOutcome::kNothingFound;
  Report report;                        // the walk's days, once it ran
  // "file" without -l: the process-list line log_path came from; and for
  // kClientNotRunning, whether no ps was found (neither on the search path nor
  // at kPsPaths), so the client was never looked for; and how much of the
  // list ps printed was read, whatever the outcome.
  std::optional<ClientProcess> client;
  bool no_ps = false;
  ProcessListCut process_list_cut = ProcessListCut::kWhole;
  std::optional<FatalError> error;      // kError: what failed
  // Decided once for every writer, whatever the outcome: the layout the type
  // reads (the database layout, one file and no days), its days seen as dates,
  // every recipe's evidence in catalogue order (none seen where the walk never
  // ran), the start of the newest day by date, and the notes the run calls for, in the
  // order they are told.
  bool single_file = false;
  DatedDays dated;  // the days read that are named as dates; none in the database layout
  std::vector<Evidence> evidence;
  std::vector<NoteKind> notes;
};

// Called as the run goes. located: once the log directory is settled and
// named, before its check and the walk (which can take minutes). walked: as
// the walk reads, and when a file's reading fails (see WalkObserver).
struct CheckEvents {
  std::function<void(const CheckResult&)> located;
  WalkObserver walked;
};

// The notes result calls for after its report: no ps to tell whether the
// client runs, a process list read only in part, a log directory taken from a
// process that is not the client run by root or by the user running qv, a
// second client with another log directory, a dated log directory that held
// files but no day directory, no known problem found beside error lines qv
// does not know. In that order.
std::vector<NoteKind> CheckNotes(const CheckResult& result);

// Runs the action against catalogue (the loaded RecipeArray), which the
// result's findings point into. numbers asks for each finding's line number,
// and each unknown error line's; keep_places (-v) for every unknown error
// line's place, not each kind's first alone. A scan engine failure throws
// InternalError.
CheckResult Check(const RecipeList& catalogue, const SourceType& sourceType, std::string_view agentPath,
                  scan::LineNumbers numbers, const CheckEvents& events = {}, bool keep_places = false);

}  // namespace qv::check
