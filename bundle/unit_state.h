// The state of the client's service unit as systemctl tells it, for a bundle:
// run without a shell in the C locale, within a time and size bound, its
// Environment= values masked where a secret's name stands.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::bundle {

// How long systemctl may take before it is killed and its answer counts as none.
inline constexpr std::chrono::seconds kSystemctlLimit{2};

// The unit asked about when the client's cgroup names none.
inline constexpr std::string_view kDefaultUnit = "vevirorad.service";

// Where systemctl is looked for when the search path holds none, in this order.
inline const std::vector<std::string> kSystemctlPaths = {"/usr/bin/systemctl", "/bin/systemctl"};

// The "unit" object (see host_facts.h) of cgroup_unit, else of kDefaultUnit;
// systemctl the first on PATH, else of fixed; error says why where no
// systemctl is found or it gives no answer.
nlohmann::json UnitState(std::string_view cgroup_unit, const std::vector<std::string>& fixed = kSystemctlPaths);

// The entries of an Environment= value as systemctl prints it: separated by
// spaces, an entry with spaces of its own in double quotes.
std::vector<std::string> EnvironmentEntries(std::string_view value);

}  // namespace qv::bundle
