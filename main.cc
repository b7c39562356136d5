// qv: why do backups fail on this host, and can it reach the service?
#include "cli/app.h"
#include "util/limits.h"
#include "output/terminal.h"
#include "util/signals.h"

int main(int argc, char** argv) {
  // Before anything opens a descriptor or starts a child.
  qv::HoldStandardDescriptors();
  qv::RaiseDescriptorLimit();
  qv::InstallTerminationHandlers();
  return qv::RunQv(argc, argv);
}
