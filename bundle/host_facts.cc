// First cut: the kernel's name only. The full gathering replaces it.
#include "bundle/host_facts.h"

#include <sys/utsname.h>

namespace qv::bundle {

nlohmann::json HostFacts(const HostQuery& query) {
  nlohmann::json facts = nlohmann::json::object();
  struct utsname name {};
  if (uname(&name) == 0) facts["kernel"] = {{"sysname", name.sysname}, {"release", name.release}};
  facts["log_path"] = query.log_path;
  return facts;
}

}  // namespace qv::bundle
