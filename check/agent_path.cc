#include "check/agent_path.h"

#include <thread>

#include "util/error.h"
#include "util/limits.h"
#include "util/lines.h"
#include "util/spawn.h"

namespace qv::check {
namespace {

constexpr std::string_view kClientNames[] = {"vevirorad", "vaultkeeper"};

}  // namespace

std::string extraceAgentPathFromProcess(std::string_view processInfo, std::string_view id) {
  std::string_view rest = processInfo;
  for (;;) {
    size_t space = rest.find(' ');
    std::string_view field = rest.substr(0, space);
    if (field.find(id) != std::string_view::npos) {
      std::string suffix = "client/" + std::string(id);
      if (field.ends_with(suffix)) field.remove_suffix(suffix.size());
      return std::string(field) + "logs";
    }
    if (space == std::string_view::npos) return "";
    rest.remove_prefix(space + 1);
  }
}

std::string AgentPathFromProcessList(std::string_view ps_output) {
  std::string path;
  ForEachLine(ps_output, [&path](std::string_view line) {
    for (std::string_view name : kClientNames) {
      if (line.find(name) != std::string_view::npos) {
        path = extraceAgentPathFromProcess(line, name);
        return false;
      }
    }
    return true;
  });
  return path;
}

std::string ReadProcessList() {
  std::string ps_path = FindProgram("ps");
  if (ps_path.empty()) return "";
  auto deadline = std::chrono::steady_clock::now() + kProcessListLimit;
  Child ps;
  // A ps that could not start for want of a process or descriptor of qv's
  // own says nothing about the client: wait for one, and if none comes in
  // time the run has no answer.
  for (;;) {
    SpawnError error = SpawnChild(ps_path, {"ps", "-ef"}, ps);
    if (error.text.empty()) break;
    if (!IsShortage(error.err)) return "";
    if (std::chrono::steady_clock::now() + kShortageRetry >= deadline) {
      throw InternalError("the process list could not be read: " + error.text);
    }
    std::this_thread::sleep_for(kShortageRetry);
  }
  // A ps that fails may still have listed the client: what it printed counts.
  // One stuck on a process it cannot read (a hung mount) is stopped, so the
  // check goes on with what it listed by then.
  std::string output, error;
  CollectChild(ps, output, error, deadline);
  return output;
}

}  // namespace qv::check
