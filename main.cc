// qv: why do backups fail on this host, and can it reach the service?
#include "cli/app.h"

int main(int argc, char** argv) { return qv::RunQv(argc, argv); }
