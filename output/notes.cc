#include "output/notes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "output/group_words.h"
#include "util/fill.h"
#include "util/quote.h"

namespace qv {
namespace {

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

// Why /proc could not tell what process pid is, for a reader.
std::string UnknownText(check::ProcUnknown unknown, std::string_view pid) {
  std::string process = "process " + Shown(pid);
  switch (unknown) {
    case check::ProcUnknown::kNoPid: return "ps gave it no process id";
    case check::ProcUnknown::kGone: return process + " has ended, or this /proc does not show it";
    case check::ProcUnknown::kDenied: return "/proc/" + Shown(pid) + " cannot be read (hidepid, or another namespace)";
    case check::ProcUnknown::kNoProgram: return process + " runs no program (a kernel thread, or ending)";
    case check::ProcUnknown::kChanged: return process + " no longer runs the command ps listed";
    case check::ProcUnknown::kNoWorkingDirectory:
      return "the working directory of " + process + ", which its relative path reads against, cannot be read";
    case check::ProcUnknown::kNone: break;
  }
  return "";
}

// What cut the process list short.
std::string CutText(check::ProcessListCut cut) {
  if (cut == check::ProcessListCut::kTimeLimit) {
    return "ps did not finish within " + std::to_string(check::kProcessListLimit.count()) + " s";
  }
  return "ps printed more than " + std::to_string(check::kProcessListBound >> 20) + " MiB";
}

// The variables by name only: their values may hold a password.
std::string ProxyUnparsedText(const std::vector<std::string>& names) {
  std::string listed;
  for (size_t k = 0; k < names.size(); ++k) listed += (k == 0 ? "" : " and ") + names[k];
  return "qv: the client's " + listed +
         (names.size() == 1 ? " does not parse as a proxy URL, and is ignored"
                            : " do not parse as proxy URLs, and are ignored") +
         ", as the client's HTTP library ignores such a value\n";
}

// The check found nothing it knows, but the client logged errors: the first
// note worded in the report's language, since it speaks of the report itself.
std::string UnknownErrorsText(const kinds::Unknown& unknown, Language language) {
  if (language == Language::kZh) {
    return Fill("qv: 未发现已知问题，但有{kinds}类共{lines}行qv不认识的错误日志；qv -a diagnose可列出它们\n",
                {{"kinds", Grouped(unknown.kinds)}, {"lines", Grouped(unknown.lines)}});
  }
  return Fill(unknown.lines == 1 ? "qv: no known problem, but {lines} error line of {kinds} that qv does not know; "
                                   "qv -a diagnose lists {them}\n"
                                 : "qv: no known problem, but {lines} error lines of {kinds} that qv does not know; "
                                   "qv -a diagnose lists {them}\n",
              {{"lines", Grouped(unknown.lines)},
               {"kinds", Grouped(unknown.kinds) + (unknown.kinds == 1 ? " kind" : " kinds")},
               {"them", unknown.lines == 1 ? "it" : "them"}});
}

// The note of kind, one the check decided its run calls for.
std::string CheckNoteText(NoteKind kind, const check::CheckResult& check, Language language) {
  switch (kind) {
    case NoteKind::kNoPs:
      return "qv: no ps found on PATH or in " + Directories(check::kPsPaths) + ": cannot tell whether the client runs\n";
    case NoteKind::kProcessListIncomplete:
      return "qv: the process list could not be read whole: " + CutText(check.process_list_cut) + "; " +
             (check.client ? "the client's log directory comes from the part read\n"
                           : "whether the client runs is not known\n");
    case NoteKind::kUntrustedClientProcess: {
      const check::ClientProcess& client = *check.client;
      std::string process = "a process of user " + Shown(client.owner) + " (" + Shown(client.command) + ")";
      return client.unknown == check::ProcUnknown::kNone
                 ? "qv: the client's log directory comes from " + process +
                       "; no process of root or of this user runs the client\n"
                 : "qv: the client's log directory comes from " + process +
                       " that /proc cannot tell about: " + UnknownText(client.unknown, client.pid) +
                       "; no other process of root or of this user runs the client\n";
    }
    case NoteKind::kOtherClient:
      return "qv: two clients run, with log directories " + QuoteIfNeeded(check.client->agent_path) + " and " +
             QuoteIfNeeded(check.client->other_agent_path) + "; only the first is read (name the other with -l)\n";
    case NoteKind::kNoDayDirectories:
      return "qv: " + QuoteIfNeeded(*check.log_path) +
             " holds no day directories: is it one day's directory, or a database layout (-t db)?\n";
    case NoteKind::kClientProxyUnknown:
      return check.client->trusted
                 ? "qv: /proc/" + Shown(check.client->pid) +
                       "/environ cannot be read, so which proxy the client goes through is not known; "
                       "qv's tests went direct\n"
                 : "qv: the process the log directory comes from is not known to run the client, so its proxy "
                   "settings are not used; qv's tests went direct\n";
    case NoteKind::kProxyUnparsed: return ProxyUnparsedText(check.client->proxy->unparsed);
    case NoteKind::kUnknownErrors: return UnknownErrorsText(check.report.unknown, language);
    case NoteKind::kIgnoredArguments:
    case NoteKind::kUnknownAction:
    case NoteKind::kLinkedDay:
    case NoteKind::kNoEndpoint:
    case NoteKind::kNotADay:
    case NoteKind::kStaleLogs: break;
  }
  return "";
}

// At most this many of the directories that are no days are named; a tree of
// thousands would make a line no one reads.
constexpr size_t kNotADayNames = 10;

// The note of kind, one diagnose decided its run calls for.
std::string DiagnoseNoteText(NoteKind kind, const diagnose::DiagnoseResult& result) {
  if (kind == NoteKind::kNotADay) {
    const std::vector<std::string>& names = result.check.dated.not_dates;
    std::string listed;
    for (size_t k = 0; k < names.size() && k < kNotADayNames; ++k) {
      listed += (k == 0 ? "" : ", ") + QuoteIfNeeded(names[k]);
    }
    if (names.size() > kNotADayNames) listed += " and " + std::to_string(names.size() - kNotADayNames) + " more";
    return "qv: not a day (its name is no date), so left out of the days diagnose counts: " + listed + "\n";
  }
  // kStaleLogs, the other.
  const diagnose::StaleLogs& stale = *result.stale;
  std::string age = stale.single_file ? "agent.log was last written " + std::to_string(stale.days) + " days ago"
                                      : "the newest log day is " + std::to_string(stale.days) + " days old";
  return "qv: " + age + ": the client may have stopped logging or logs elsewhere; no problem is called ongoing\n";
}

}  // namespace

std::string_view NoteKindName(NoteKind kind) {
  switch (kind) {
    case NoteKind::kIgnoredArguments: return "ignored_arguments";
    case NoteKind::kUnknownAction: return "unknown_action";
    case NoteKind::kLinkedDay: return "linked_day";
    case NoteKind::kUntrustedClientProcess: return "untrusted_client_process";
    case NoteKind::kNoPs: return "no_ps";
    case NoteKind::kProcessListIncomplete: return "process_list_incomplete";
    case NoteKind::kOtherClient: return "other_client";
    case NoteKind::kNoDayDirectories: return "no_day_directories";
    case NoteKind::kNotADay: return "not_a_day";
    case NoteKind::kStaleLogs: return "stale_logs";
    case NoteKind::kClientProxyUnknown: return "client_proxy_unknown";
    case NoteKind::kProxyUnparsed: return "proxy_unparsed";
    case NoteKind::kUnknownErrors: return "unknown_errors";
    case NoteKind::kNoEndpoint: break;
  }
  return "no_endpoint";
}

Note IgnoredArgumentsNote(std::string_view arg) {
  std::string note = "qv: " + Quote(arg) + " is not an option; it and what follows are ignored";
  // The action typed as a word, as if it were a subcommand.
  if (arg == "check" || arg == "network" || arg == "diagnose" || arg == "bundle") note += " (the action is chosen with -a " + std::string(arg) + ")";
  return {NoteKind::kIgnoredArguments, note + "\n"};
}

Note UnknownActionNote(std::string_view action) {
  return {NoteKind::kUnknownAction, "qv: unknown action " + Quote(action) + " (use -a check, -a network, -a diagnose or -a bundle)\n"};
}

Note LinkedDayNote(std::string_view path) {
  return {NoteKind::kLinkedDay,
          "qv: " + QuoteIfNeeded(path) + " is a symbolic link to a directory, not a day directory; its logs are not read\n"};
}

std::vector<Note> AfterReportNotes(const RunReport& run, Language language) {
  std::vector<Note> notes;
  if (const check::CheckResult* check = CheckOf(run)) {
    for (NoteKind kind : check->notes) notes.push_back({kind, CheckNoteText(kind, *check, language)});
  }
  if (run.diagnose) {
    for (NoteKind kind : run.diagnose->notes) notes.push_back({kind, DiagnoseNoteText(kind, *run.diagnose)});
  }
  if (run.network) {
    for (const network::GroupResult& group : run.network->groups) {
      for (NoteKind kind : group.notes) {
        // kNoEndpoint, the one note a group calls for.
        notes.push_back({kind, "qv: " + run.network->region + " has no endpoint for the " +
                                   std::string(GroupInNote(group.group)) +
                                   " group in this build's tables; its verdict does not describe this host\n"});
      }
    }
  }
  return notes;
}

}  // namespace qv
