// The check report's words in every language, side by side: the one place a
// translator reads and changes them (the catalogue's solutions live in its own document).
#pragma once

#include <string_view>

#include "common/language.h"

namespace qv {

// Each text as util/fill fills it; the holes each one takes are named beside it.
struct CheckTexts {
  std::string_view located;                     // {path}: the log directory, before the walk
  std::string_view day_heading;                 // {day}
  std::string_view network_finding;             // {address} {identifier} {solution} {link}
  std::string_view network_finding_no_address;  // {identifier} {solution} {link}: the line named no address
  std::string_view source_finding;              // {identifier} {solution} {link}
  std::string_view nothing_found;               // {path} {link}
  std::string_view client_not_running;          // {link}
  std::string_view process_list_incomplete;     // ps was cut short before a trusted client
  std::string_view path_missing;
  std::string_view not_a_directory;
  std::string_view unsupported_source_type;     // {type}
};

const CheckTexts& CheckTextsIn(Language language);

}  // namespace qv
