// What a note on standard error is about: the actions decide which apply to
// their run and say so by kind; the writers word each kind and count them.
#pragma once

namespace qv {

enum class NoteKind {
  kIgnoredArguments,
  kUnknownAction,
  kLinkedDay,
  kUntrustedClientProcess,
  kNoPs,
  kProcessListIncomplete,
  kOtherClient,
  kNoDayDirectories,
  kNoEndpoint,
  kNotADay,
  kStaleLogs,
  kClientProxyUnknown,
  kProxyUnparsed,
  kUnknownErrors,
};

// Every kind, in the order above.
inline constexpr NoteKind kNoteKinds[] = {
    NoteKind::kIgnoredArguments,       NoteKind::kUnknownAction,          NoteKind::kLinkedDay,
    NoteKind::kUntrustedClientProcess, NoteKind::kNoPs,                   NoteKind::kProcessListIncomplete,
    NoteKind::kOtherClient,            NoteKind::kNoDayDirectories,       NoteKind::kNoEndpoint,
    NoteKind::kNotADay,                NoteKind::kStaleLogs,
    NoteKind::kClientProxyUnknown,     NoteKind::kProxyUnparsed,          NoteKind::kUnknownErrors,
};

}  // namespace qv
