#include "output/notes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "network/verdicts.h"
#include "util/quote.h"

namespace qv {
namespace {

std::string_view GroupName(network::EndpointGroup group) {
  switch (group) {
    case network::EndpointGroup::kControlApi: return "control API";
    case network::EndpointGroup::kMessaging: return "messaging (MQTT)";
    case network::EndpointGroup::kData: return "data";
    case network::EndpointGroup::kDatabaseControl: break;
  }
  return "database control";
}

// The directories of paths, for a reader: "/usr/bin, /bin".
std::string Directories(const std::vector<std::string>& paths) {
  std::string dirs;
  for (const std::string& path : paths) {
    dirs += (dirs.empty() ? "" : ", ") + QuoteIfNeeded(path.substr(0, path.rfind('/')));
  }
  return dirs;
}

// What ps printed, quoted where it would not show as itself or shows nothing.
std::string Shown(std::string_view value) { return value.empty() ? Quote(value) : QuoteIfNeeded(value); }

// At most one: no ps, or a process qv does not trust.
std::optional<Note> DiscoveryNote(const check::CheckResult& check) {
  if (check.no_ps) {
    return Note{NoteKind::kNoPs, "qv: no ps found on PATH or in " + Directories(check::kPsPaths) +
                                     ": cannot tell whether the client runs\n"};
  }
  if (check.client && !check.client->trusted) {
    return Note{NoteKind::kUntrustedClientProcess,
                "qv: the client's log directory comes from a process of user " + Shown(check.client->owner) + " (" +
                    Shown(check.client->command) + "); no process of root or of this user runs the client\n"};
  }
  return std::nullopt;
}

}  // namespace

std::string_view NoteKindName(NoteKind kind) {
  switch (kind) {
    case NoteKind::kIgnoredArguments: return "ignored_arguments";
    case NoteKind::kUnknownAction: return "unknown_action";
    case NoteKind::kLinkedDay: return "linked_day";
    case NoteKind::kUntrustedClientProcess: return "untrusted_client_process";
    case NoteKind::kNoPs: return "no_ps";
    case NoteKind::kNoDayDirectories: return "no_day_directories";
    case NoteKind::kNoEndpoint: break;
  }
  return "no_endpoint";
}

Note IgnoredArgumentsNote(std::string_view arg) {
  std::string note = "qv: " + Quote(arg) + " is not an option; it and what follows are ignored";
  // The action typed as a word, as if it were a subcommand.
  if (arg == "check" || arg == "network" || arg == "diagnose") note += " (the action is chosen with -a " + std::string(arg) + ")";
  return {NoteKind::kIgnoredArguments, note + "\n"};
}

Note UnknownActionNote(std::string_view action) {
  return {NoteKind::kUnknownAction, "qv: unknown action " + Quote(action) + " (use -a check, -a network or -a diagnose)\n"};
}

Note LinkedDayNote(std::string_view path) {
  return {NoteKind::kLinkedDay,
          "qv: " + QuoteIfNeeded(path) + " is a symbolic link to a directory, not a day directory; its logs are not read\n"};
}

std::vector<Note> AfterReportNotes(const RunReport& run) {
  std::vector<Note> notes;
  const check::CheckResult* check = CheckOf(run);
  if (check) {
    if (std::optional<Note> note = DiscoveryNote(*check)) notes.push_back(std::move(*note));
  }
  if (check && check->report.no_day_directories) {
    notes.push_back({NoteKind::kNoDayDirectories,
                     "qv: " + QuoteIfNeeded(*check->log_path) +
                         " holds no day directories: is it one day's directory, or a database layout (-t db)?\n"});
  }
  if (run.network) {
    for (const network::GroupResult& group : run.network->groups) {
      // Its verdict is about neither this host nor the service.
      if (!network::NothingNamed(group)) continue;
      notes.push_back({NoteKind::kNoEndpoint, "qv: " + run.network->region + " has no endpoint for the " +
                                                  std::string(GroupName(group.group)) +
                                                  " group in this build's tables; its verdict does not describe this host\n"});
    }
  }
  return notes;
}

}  // namespace qv
