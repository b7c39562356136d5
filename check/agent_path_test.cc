// Finding the client's log directory in process list lines.
#include "check/agent_path.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::check {
namespace {

struct ExtractCase {
  const char* name;
  std::string line;
  std::string id;
  std::string want;
};

TEST(ExtraceAgentPathFromProcess, DerivesLogDirectoryFromMatchingField) {
  const ExtractCase cases[] = {
      {"installed client", "root 812 1 0 09:12 ? 00:00:03 /opt/corvexa/vlt/client/vevirorad",
       "vevirorad", "/opt/corvexa/vlt/logs"},
      {"other name, same rule", "root 90 1 0 May16 ? 00:01:02 /srv/vlt/client/vaultkeeper -d",
       "vaultkeeper", "/srv/vlt/logs"},
      {"not under client/", "root 812 1 0 09:12 ? 00:00:03 /usr/local/bin/vevirorad",
       "vevirorad", "/usr/local/bin/veviroradlogs"},
      {"field is exactly client/<id>", "root 1 0 client/vevirorad", "vevirorad", "logs"},
      {"id inside a longer word", "root 5 1 /opt/x/client/veviroradd --x", "vevirorad",
       "/opt/x/client/veviroraddlogs"},
      {"first field holding id wins", "root 5 1 /a/client/vevirorad /b/client/vevirorad",
       "vevirorad", "/a/logs"},
      {"id in the first field", "vevirorad 5 1", "vevirorad", "veviroradlogs"},
      {"runs of spaces leave empty fields", "root    5     1  /d/client/vevirorad", "vevirorad",
       "/d/logs"},
      {"a tab does not split", "root\t/e/client/vevirorad", "vevirorad", "root\t/e/logs"},
      {"ending only almost matches", "root /f/client/vevirorad/", "vevirorad",
       "/f/client/vevirorad/logs"},
      {"no field holds id", "root 5 1 /usr/sbin/sshd -D", "vevirorad", ""},
      {"id split by a space", "root vevi rorad", "vevirorad", ""},
      {"empty line", "", "vevirorad", ""},
  };
  for (const ExtractCase& c : cases) {
    EXPECT_EQ(extraceAgentPathFromProcess(c.line, c.id), c.want) << c.name;
  }
}

struct ListCase {
  const char* name;
  std::string output;
  std::string want;
};

TEST(AgentPathFromProcessList, FirstLineNamingTheClientDecides) {
  const std::string header = "UID PID PPID C STIME TTY TIME CMD\n";
  const std::string long_line = "app 77 1 0 09:00 ? 00:10:00 java -cp " + std::string(70000, 'j') + "\n";
  const ListCase cases[] = {
      {"no output", "", ""},
      {"no client", header + "root 1 0 0 09:00 ? 00:00:01 /sbin/init\n", ""},
      {"client after other processes",
       header + "root 1 0 0 09:00 ? 00:00:01 /sbin/init\nroot 9 1 0 09:00 ? 00:00:02 /opt/v/client/vevirorad\n",
       "/opt/v/logs"},
      {"a line over 64 KiB before the client does not hide it",
       header + long_line + "root 9 1 0 09:00 ? 00:00:02 /opt/v/client/vaultkeeper\n", "/opt/v/logs"},
      {"the client on the long line itself",
       "app 77 1 " + std::string(70000, 'j') + " /opt/w/client/vevirorad\n", "/opt/w/logs"},
      {"both names on one line: vevirorad preferred",
       "root 9 1 /opt/a/client/vaultkeeper /opt/b/client/vevirorad\n", "/opt/b/logs"},
      {"earlier line with the less preferred name wins",
       "root 8 1 /opt/a/client/vaultkeeper\nroot 9 1 /opt/b/client/vevirorad\n", "/opt/a/logs"},
      {"carriage return before the line feed dropped", "root 9 1 /opt/c/client/vevirorad\r\n",
       "/opt/c/logs"},
      {"last line without line feed", header + "root 9 1 /opt/d/client/vevirorad", "/opt/d/logs"},
      {"name inside a longer word", "root 9 1 /opt/e/client/xvaultkeeperx\n",
       "/opt/e/client/xvaultkeeperxlogs"},
  };
  for (const ListCase& c : cases) {
    EXPECT_EQ(AgentPathFromProcessList(c.output), c.want) << c.name;
  }
}

}  // namespace
}  // namespace qv::check
