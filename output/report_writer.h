// What one run found, as data, and the writers that render it to a sink: the
// text report (as produced) or one JSON document (at the end), and the messages beside either.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "diagnose/diagnose.h"
#include "common/language.h"
#include "common/note_kind.h"
#include "network/result.h"
#include "output/sink.h"
#include "util/error.h"

namespace qv {

// A network run stopped before its tests: the region is missing or not supported.
struct RegionError {
  enum class Kind { kMissing, kUnsupported };
  Kind kind = Kind::kMissing;
  std::string region;
};

// The kind as metrics label it: "ignored_arguments", "unknown_action",
// "linked_day", "untrusted_client_process", "no_ps", "process_list_incomplete",
// "other_client", "no_day_directories", "no_endpoint", "not_a_day", "stale_logs",
// "client_proxy_unknown", "proxy_unparsed", "unknown_errors".
std::string_view NoteKindName(NoteKind kind);

// One note: its kind and its whole line, line feed included.
struct Note {
  NoteKind kind = NoteKind::kIgnoredArguments;
  std::string text;
};

// One run past option parsing: the action as given, the exit status it ends
// with, and what the action found (neither for an action qv does not know).
struct RunReport {
  std::string action;
  int status = 0;
  std::optional<check::CheckResult> check;
  std::optional<network::NetworkResult> network;
  std::optional<RegionError> region_error;
  std::optional<std::string> internal_error;  // status 2: what qv itself could not do
  std::optional<diagnose::DiagnoseResult> diagnose;
};

// The check a run walked, its own or diagnose's; null when none did.
const check::CheckResult* CheckOf(const RunReport& run);

// Renders a run into a sink. The actions' events arrive as they happen; the
// messages are the same whatever the form of the report; Finish comes once,
// with the whole run and its status, and writes the notes after the report.
class ReportWriter {
 public:
  ReportWriter(Sink& sink, Language language) : sink_(sink), language_(language) {}
  virtual ~ReportWriter() = default;
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  virtual void CheckLocated(const check::CheckResult&) {}
  virtual void NetworkStarted(const network::NetworkResult&) {}
  virtual void NetworkGroupDone(const network::GroupResult&) {}

  // Before the action: parsing stopped at arg, which is ignored with all after it.
  void ArgumentsIgnored(std::string_view arg);
  // The action is none qv knows, so nothing runs.
  void UnknownAction(std::string_view action);
  // A file whose reading failed during the walk, or an entry that vanished, as a dated line.
  void ReadFailed(const check::ReadFailure& failure);
  // A link to a directory where the walk reads days, passed over: a note.
  void LinkedDay(const std::string& path);
  // A directory or file the walk had to read and could not: the run ends.
  void Failed(const FatalError& error);
  // A failure of qv's own: the run ends.
  void InternalError(std::string_view what);

  // The report, then the notes on it.
  void Finish(const RunReport& run);

  // The notes told so far, in the order told: after Finish, all of the run's.
  const std::vector<Note>& notes() const { return notes_; }

 protected:
  // notes: every note of the run, those still to come after the report last.
  virtual void WriteReport(const RunReport& run, const std::vector<Note>& notes) = 0;
  // Whether this form of the report tells a note of kind the run calls for after it.
  virtual bool Tells(NoteKind) const { return true; }
  Sink& sink() { return sink_; }
  Language language() const { return language_; }

 private:
  void Tell(Note note);

  Sink& sink_;
  Language language_;
  std::vector<Note> notes_;
};

// What a read failure's line and the document give as its cause: the
// system's words, or that the entry vanished during the walk.
std::string ReadFailureCause(const check::ReadFailure& failure);

// The message of a region error, exactly as printed on standard output.
std::string RegionErrorText(const RegionError& error);

// The text report in language, each piece as soon as it is known; verbose
// adds the detail lines of -v.
std::unique_ptr<ReportWriter> MakeTextWriter(Sink& sink, bool verbose, Language language);

// One JSON document and a line feed, written when the run ends; its texts in
// language. verbose adds where each line of a kind of unknown error lines stands.
std::unique_ptr<ReportWriter> MakeJsonWriter(Sink& sink, Language language, bool verbose = false);

}  // namespace qv
