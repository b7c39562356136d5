// Where a writer's words go: report text for its reader, and messages beside
// it. The process's sink is the terminal; a test's keeps both as text.
#pragma once

#include <optional>
#include <string_view>

#include "util/error.h"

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

// Passes everything on to another sink, but keeps the first WriteError its
// report text meets instead of throwing it, and drops the text after it: the
// run goes on to its end where its result has a reader besides (a metrics
// file). Rethrow() then throws what was kept.
class HoldWriteError : public Sink {
 public:
  explicit HoldWriteError(Sink& sink) : sink_(sink) {}
  void Out(std::string_view text) override;
  void Flush() override;
  void Err(std::string_view text) override { sink_.Err(text); }

  bool failed() const { return failure_.has_value(); }
  void Rethrow() const;

 private:
  Sink& sink_;
  std::optional<WriteError> failure_;
};

}  // namespace qv
