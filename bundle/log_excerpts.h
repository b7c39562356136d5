// The bundle's logs/: for each problem the check found, per day, its first and
// its last line with the lines around them; the newest day's last lines; the
// first line of the largest kinds of unknown error lines. Bounded in bytes
// written and in bytes read, whatever the logs; what does not fit is counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/check.h"
#include "redact/redactor.h"

namespace qv::bundle {

inline constexpr int kContextLines = 20;       // lines kept before and after a line shown
inline constexpr int kTailLines = 200;         // of each of the newest day's files
inline constexpr size_t kMaxExcerptLine = 4096;  // bytes of one line kept; the rest is cut, and said so
inline constexpr size_t kMaxLogBytes = 8 << 20;  // of logs/ in all, after redaction
inline constexpr int kUnknownKinds = 10;       // largest kinds of unknown error lines shown
// Bytes read to find lines, past which the excerpts still to make are left out.
inline constexpr int64_t kMaxReadBytes = int64_t{4} << 30;

// One member of logs/, redacted.
struct Excerpt {
  std::string member;  // "logs/2024-01-01/io_timeout-first.txt"
  std::string what;    // one line saying what it holds, redacted, for the README
  std::string text;
};

struct LogExcerpts {
  std::vector<Excerpt> excerpts;  // in the order they are given priority
  int64_t bytes = 0;              // of every excerpt's text
  int64_t left_out = 0;           // excerpts not made: past kMaxLogBytes or kMaxReadBytes
  int64_t lines_cut = 0;          // lines cut at kMaxExcerptLine
  int64_t not_found = 0;          // lines the logs no longer held where the check saw them
};

// The excerpts of check's logs, each redacted by redactor as it is made.
// Never throws for what the logs hold: a file gone or unreadable counts as not found.
LogExcerpts GatherExcerpts(const check::CheckResult& check, redact::Redactor& redactor);

}  // namespace qv::bundle
