// In process: the notes a check run calls for, decided once by the action for
// every writer, from what discovery and the walk found.
#include "check/check.h"

#include <gtest/gtest.h>

#include <functional>

namespace qv::check {
namespace {

// A default CheckResult has the outcome kNothingFound and a list read whole, so each case sets
// only what departs from a quiet run. The vectors are compared element by element, so order counts
// too.
TEST(CheckNotes, FollowWhatDiscoveryAndTheWalkFound) {
  const ClientProcess root = {"/opt/v/logs", true, ProcUnknown::kNone, "812", "root", "/opt/v/client/vevirorad", "", {}};
  // Each variant differs from root in one field, so its note can come from that field alone.
  ClientProcess stranger = root;
  stranger.trusted = false;
  ClientProcess two = root;
  two.other_agent_path = "/w/logs";
  const struct {
    const char* name;
    std::function<void(CheckResult&)> found;
    std::vector<NoteKind> notes;
  } cases[] = {
      {"root's client", [&](CheckResult& r) { r.client = root; }, {}},
      {"no ps", [](CheckResult& r) { r.no_ps = true; }, {NoteKind::kNoPs}},
      {"a list cut short before the client",
       [](CheckResult& r) { r.process_list_cut = ProcessListCut::kTimeLimit; }, {NoteKind::kProcessListIncomplete}},
      {"another user's process", [&](CheckResult& r) { r.client = stranger; }, {NoteKind::kUntrustedClientProcess}},
      {"two installations", [&](CheckResult& r) { r.client = two; }, {NoteKind::kOtherClient}},
      {"files but no day directory", [](CheckResult& r) { r.report.no_day_directories = true; },
       {NoteKind::kNoDayDirectories}},
      {"nothing known found, but error lines qv does not know", [](CheckResult& r) { r.report.unknown.lines = 3; },
       {NoteKind::kUnknownErrors}},
      {"unknown error lines beside known problems",
       [](CheckResult& r) {
         // Needed here: under the default kNothingFound, the same 3 lines call for kUnknownErrors,
         // as in the case above.
         r.outcome = CheckOutcome::kProblemsFound;
         r.report.unknown.lines = 3;
       },
       {}},
      {"all of them, in the order told",
       [&](CheckResult& r) {
         // no_ps stays false, since ClientLogDirectory returns without a list or a client when it
         // finds no ps. The outcome stays kNothingFound, so one unknown line is enough for the
         // last note.
         r.client = stranger;
         r.client->other_agent_path = "/w/logs";
         r.process_list_cut = ProcessListCut::kSizeLimit;
         r.report.no_day_directories = true;
         r.report.unknown.lines = 1;
       },
       {NoteKind::kProcessListIncomplete, NoteKind::kUntrustedClientProcess, NoteKind::kOtherClient,
        NoteKind::kNoDayDirectories, NoteKind::kUnknownErrors}},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so no field set by one reaches the next.
    CheckResult result;
    c.found(result);
    EXPECT_EQ(CheckNotes(result), c.notes) << c.name;
  }
}

}  // namespace
}  // namespace qv::check
