#include "bundle/unit_state.h"

#include "bundle/secret_mask.h"
#include "util/lines.h"
#include "util/spawn.h"

namespace qv::bundle {
namespace {

using Json = nlohmann::json;

// systemctl show's answer for four properties is a few lines; an environment
// of any size stays below it.
constexpr size_t kOutputLimit = size_t{1} << 20;

// The properties asked, and the keys they are given.
constexpr std::pair<std::string_view, std::string_view> kProperties[] = {
    {"ActiveState", "active_state"},
    {"SubState", "sub_state"},
    {"FragmentPath", "fragment_path"},
    {"Environment", "environment"},
};

// The first line of output that is no property's, for an error: what systemctl said instead.
std::string Complaint(std::string_view output) {
  std::string said;
  ForEachLine(output, [&](std::string_view line) {
    for (const auto& [property, key] : kProperties) {
      if (line.starts_with(property) && line.substr(property.size()).starts_with('=')) return true;
    }
    if (line.empty()) return true;
    said = line.substr(0, 512);
    return false;
  });
  return said;
}

}  // namespace

std::vector<std::string> EnvironmentEntries(std::string_view value) {
  std::vector<std::string> entries;
  std::string entry;
  bool quoted = false, any = false;
  for (size_t k = 0; k < value.size(); ++k) {
    char c = value[k];
    if (quoted && c == '\\' && k + 1 < value.size()) {
      entry += value[++k];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !entry.empty()) entries.push_back(std::move(entry));
      entry.clear();
      any = false;
    } else {
      entry += c;
    }
  }
  if (any || !entry.empty()) entries.push_back(std::move(entry));
  return entries;
}

Json UnitState(std::string_view cgroup_unit, const std::vector<std::string>& fixed) {
  Json state = {{"systemctl", nullptr},   {"name", nullptr},      {"source", nullptr},
                {"active_state", nullptr}, {"sub_state", nullptr}, {"fragment_path", nullptr},
                {"environment", nullptr},  {"error", nullptr}};
  std::string unit = cgroup_unit.empty() ? std::string(kDefaultUnit) : std::string(cgroup_unit);
  state["name"] = unit;
  state["source"] = cgroup_unit.empty() ? "default" : "cgroup";
  std::string systemctl = FindProgram("systemctl");
  if (systemctl.empty()) systemctl = FirstExecutableFile(fixed);
  if (systemctl.empty()) {
    state["error"] = "no systemctl on PATH or at its usual places";
    return state;
  }
  state["systemctl"] = systemctl;
  SpawnOptions options;
  options.env = std::vector<std::string>{"LC_ALL=C"};
  // Its complaints (no systemd running, no bus) tell why there is no answer;
  // through the one bounded pipe, so a chatty one cannot grow without end.
  options.err = ErrorOutput::kOutput;
  Child child;
  SpawnError error = SpawnChild(
      systemctl, {"systemctl", "show", "-p", "ActiveState,SubState,FragmentPath,Environment", "--", unit}, child,
      options);
  if (!error.text.empty()) {
    state["error"] = error.text;
    return state;
  }
  std::string output, ignored;
  CollectEnd end =
      CollectChildBounded(child, output, ignored, std::chrono::steady_clock::now() + kSystemctlLimit, kOutputLimit);
  if (end == CollectEnd::kDeadline || end == CollectEnd::kStayed) {
    state["error"] = "systemctl did not answer within " + std::to_string(kSystemctlLimit.count()) + " s";
    return state;
  }
  if (end == CollectEnd::kOutputLimit) {
    state["error"] = "systemctl printed more than " + std::to_string(kOutputLimit >> 20) + " MiB";
    return state;
  }
  if (child.status != 0) {
    std::string said = Complaint(output);
    state["error"] = "systemctl show ended with status " + std::to_string(child.status) +
                     (said.empty() ? std::string() : ": " + said);
    return state;
  }
  ForEachLine(output, [&](std::string_view line) {
    for (const auto& [property, key] : kProperties) {
      if (!line.starts_with(property) || !line.substr(property.size()).starts_with('=')) continue;
      std::string_view value = line.substr(property.size() + 1);
      if (property == "Environment") {
        Json entries = Json::array();
        for (const std::string& entry : EnvironmentEntries(value)) entries.push_back(MaskSecretEntry(entry));
        state[std::string(key)] = entries;
      } else {
        state[std::string(key)] = value;
      }
    }
    return true;
  });
  return state;
}

}  // namespace qv::bundle
