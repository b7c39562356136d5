#include "output/sink.h"

#include "output/terminal.h"

namespace qv {
namespace {

class TerminalSink : public Sink {
 public:
  void Out(std::string_view text) override { qv::Out(text); }
  void Flush() override { FlushOut(); }
  void Err(std::string_view text) override { qv::Err(text); }
};

}  // namespace

Sink& StandardStreams() {
  static TerminalSink sink;
  return sink;
}

void HoldWriteError::Out(std::string_view text) {
  if (failure_) return;
  try {
    sink_.Out(text);
  } catch (const WriteError& e) {
    failure_ = e;
  }
}

void HoldWriteError::Flush() {
  if (failure_) return;
  try {
    sink_.Flush();
  } catch (const WriteError& e) {
    failure_ = e;
  }
}

void HoldWriteError::Rethrow() const {
  if (failure_) throw *failure_;
}

}  // namespace qv
