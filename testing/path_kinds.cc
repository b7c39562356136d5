#include "testing/path_kinds.h"

#include <sys/stat.h>
#include <unistd.h>

#include "testing/run_qv.h"
#include "testing/socket_file.h"

namespace qv::testing {

const std::vector<PathKind>& PathKinds() {
  static const std::vector<PathKind> kinds = {
      {"regular file", [](const std::string& p, const std::string& c) { WriteFile(p, c); }},
      {"empty file", [](const std::string& p, const std::string&) { WriteFile(p, ""); }},
      {"link to a file",
       [](const std::string& p, const std::string& c) {
         WriteFile(p + ".target", c);
         symlink((p + ".target").c_str(), p.c_str());
       }},
      {"directory", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0755); }},
      {"link to a directory", [](const std::string& p, const std::string&) { symlink("/", p.c_str()); }},
      {"fifo without a writer", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0644); }},
      {"socket", [](const std::string& p, const std::string&) { MakeSocketFile(p); }},
      {"link to an endless device",
       [](const std::string& p, const std::string&) { symlink("/dev/zero", p.c_str()); }},
      {"a regular file whose read fails once open: memory not mapped",
       [](const std::string& p, const std::string&) { symlink("/proc/self/mem", p.c_str()); }},
      {"missing", [](const std::string&, const std::string&) {}},
      {"dangling link",
       [](const std::string& p, const std::string&) { symlink((p + ".nowhere").c_str(), p.c_str()); }},
      {"link loop", [](const std::string& p, const std::string&) { symlink(p.c_str(), p.c_str()); }},
      {"unreadable file",
       [](const std::string& p, const std::string& c) {
         WriteFile(p, c);
         chmod(p.c_str(), 0);
       },
       true},
  };
  return kinds;
}

}  // namespace qv::testing
