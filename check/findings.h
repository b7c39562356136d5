// The check's findings as data: what the scan of one file found, or why its
// reading stopped. Plain records, read by the walk, the actions and the writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/address.h"
#include "check/named_endpoints.h"
#include "check/recipes.h"
#include "kinds/kinds.h"

namespace qv::check {

// One finding: a recipe whose identifier occurs in the file. Of its first line
// only what a report prints is kept: the line itself may be 64 KiB, and a long
// walk holds a finding per problem and day.
struct Diagnosis {
  const Recipe* recipe = nullptr;  // in the scanner's catalogue
  std::string address;  // a network problem's remote address as its first line names it; empty if none
  int64_t count = 0;    // lines holding the identifier
  int64_t line_number = 0;  // the first line's 1-based number in the file when lines were numbered, else 0
  // A network problem's, from every line holding it, when details were asked
  // for; the walk moves them into the day's tally.
  DistinctAddresses addresses;
  NamedEndpoints endpoints;  // a network problem's, from every line holding it, when details were asked for
};

// The findings of one file: at most one per recipe, in catalogue order.
struct FileDiagnosis {
  std::vector<Diagnosis> diagInfo;
  std::string file;  // the path as opened
};

// A file whose reading failed after it was opened: its scan ended there. Or,
// vanished, a file or day directory its directory's listing named that was
// gone when the walk came to open it (a log rotated or removed under the
// walk): nothing of it was read.
struct ReadFailure {
  std::string path;   // as opened
  std::string cause;  // the system's description of the errno, in lower case; empty where vanished
  bool vanished = false;
};

// A file's error lines that hold no identifier, grouped as its scan met them.
struct FileUnknown {
  kinds::FileKinds kinds;
  std::string file;  // the path as opened
};

// What grepFile made of one file.
struct FileScan {
  std::optional<FileDiagnosis> diagnosis;  // none when the file held no identifier
  std::optional<ReadFailure> read_error;   // a read that failed, findings before it standing, or a file vanished
  std::optional<FileUnknown> unknown;      // none when it held no unknown error line
};

}  // namespace qv::check
