// A socket file for the tests of what lies at a path: opening one fails, so
// qv must recognise it and never try.
#pragma once

#include <string>

namespace qv::testing {

// Binds a Unix stream socket to path and closes it, leaving the socket file;
// a failure is the test's.
void MakeSocketFile(const std::string& path);

}  // namespace qv::testing
