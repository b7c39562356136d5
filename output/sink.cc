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

}  // namespace qv
