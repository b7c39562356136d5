// A sink that keeps what a writer wrote, so its words are checked in-process:
// report text and messages apart, and both in the order written.
#pragma once

#include <string>
#include <string_view>

#include "output/sink.h"

namespace qv::testing {

class CapturedSink : public Sink {
 public:
  void Out(std::string_view text) override {
    out.append(text);
    both.append(text);
  }
  void Flush() override {}
  void Err(std::string_view text) override {
    err.append(text);
    both.append(text);
  }

  std::string out;
  std::string err;
  std::string both;
};

}  // namespace qv::testing
