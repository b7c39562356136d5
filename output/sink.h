// Where a writer's words go: report text for its reader, and messages beside
// it. The process's sink is the terminal; a test's keeps both as text.
#pragma once

#include <string_view>

namespace qv {

class Sink {
 public:
  virtual ~Sink() = default;
  // Report text, held until Flush or the next message.
  virtual void Out(std::string_view text) = 0;
  // The report text so far, through to its reader; throws WriteError when it cannot get there.
  virtual void Flush() = 0;
  // A message, after the report text so far; never throws.
  virtual void Err(std::string_view text) = 0;
};

// Standard output and standard error, through the terminal (output/terminal.h).
Sink& StandardStreams();

}  // namespace qv
