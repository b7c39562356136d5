// The program: start-up, option parsing and dispatch to the chosen action.
// Returns the exit status; only main turns it into the process's end.
#pragma once

namespace qv {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitUsage = 2;     // an option error, or -h
inline constexpr int kExitInternal = 2;  // a failure of qv's own: a built-in document, the scan engine, memory
inline constexpr int kExitRegion = 255;
inline constexpr int kExitLanguage = 255;

// Runs qv on argv (argv[0] is the program name). Overwrites the values of the
// secret options in argv in place, so the process list no longer shows them.
int RunQv(int argc, char** argv);

}  // namespace qv
