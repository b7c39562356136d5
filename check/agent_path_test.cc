// Finding the client's log directory in process list lines.
#include "check/agent_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::check {
namespace {

// One process-list line, the client name to look for and the directory that must come out. The
// rows pin down the rule: cut the line at spaces, take the first field that holds the name, drop a
// closing client/<name> from that field if it has one, then append logs without adding a slash.
struct ExtractCase {
  const char* name;
  std::string line;
  // Looked for as a part of a field, not as a whole word, so vevirorad is also found in
  // veviroradd.
  std::string id;
  // Empty where no field holds the name: that is an ordinary answer, not an error.
  std::string want;
};

// For example, /srv/vlt/client/vaultkeeper loses client/vaultkeeper, which leaves /srv/vlt/ and
// gives /srv/vlt/logs. /usr/local/bin/vevirorad lacks that ending, so it is kept whole and becomes
// /usr/local/bin/veviroradlogs.
TEST(ExtraceAgentPathFromProcess, DerivesLogDirectoryFromMatchingField) {
  // Only the space character separates fields. A tab stays inside its field and reaches the
  // result, while a run of spaces yields empty fields, which hold no name and are passed over.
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
    // A mismatch does not end the loop, so the row's name is what tells which line failed.
    EXPECT_EQ(extraceAgentPathFromProcess(c.line, c.id), c.want) << c.name;
  }
}

struct ListCase {
  const char* name;
  std::string output;
  std::string want;
};

// Where no line is the client run by a trusted owner, the first line naming it
// decides, as a local user's process may.
TEST(ClientFromProcessList, WithoutATrustedClientTheFirstLineNamingItDecides) {
  // Holds neither client name, so it is passed over like any other process's line.
  const std::string header = "UID PID PPID C STIME TTY TIME CMD\n";
  // 70000 characters exceed 64 KiB (65536), so a reader with a line buffer of that size would cut
  // this line. It names no client and must not affect the result.
  const std::string long_line = "app 77 1 0 09:00 ? 00:10:00 java -cp " + std::string(70000, 'j') + "\n";
  // Line order outranks the choice of name: vevirorad is preferred to vaultkeeper only within one
  // line. The carriage return must go before the fields are examined; left on, it would spoil the
  // client/vevirorad ending and nothing would be stripped from the path.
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
    // The empty list trusts no owner, not even root, so these rows exercise the fallback alone.
    ClientProcess process = ClientFromProcessList(c.output, {});
    EXPECT_EQ(process.agent_path, c.want) << c.name;
    EXPECT_FALSE(process.trusted) << c.name;
  }
}

struct ChoiceCase {
  const char* name;
  std::string output;
  // Rows fill this by position: agent_path, trusted, owner, command. The last two are both
  // strings, so swapping those members in ClientProcess would still compile and quietly mix up the
  // expectations.
  ClientProcess want;
};

// Builds a line in the eight columns of the UID header: seven fields, then cmd, which may itself
// contain spaces. A row without a header is still read in this layout.
std::string Line(const std::string& owner, const std::string& cmd) {
  return owner + "       812       1  0 09:12 ?        00:00:03 " + cmd + "\n";
}

// qv run by alice: her processes and root's may give the directory, anyone
// else's only where none of theirs runs the client, and then it says whose.
TEST(ClientFromProcessList, PrefersTheClientRunByRootOrTheUserRunningQv) {
  // The repeated root must do no harm. systemd-network is there to be matched by its cut form
  // systemd+, and 1234 by an owner shown as a number. By contrast alic+ is as long as alice
  // itself, so it cannot be that name cut short.
  const std::vector<std::string> trusted = {"root", "root", "alice", "systemd-network", "1234"};
  const std::string header = "UID          PID    PPID  C STIME TTY          TIME CMD\n";
  const std::string client = Line("root", "/opt/v/client/vevirorad");
  // The path has the right ending but nobody is not in the list, so this line may decide only when
  // no trusted client is listed, wherever it stands.
  const std::string impostor = Line("nobody", "/tmp/evil/client/vevirorad");
  // Owned by root, yet its command is tail and the name is only in an argument, so it does not
  // count as trusted. Used as a fallback it gives /x/vevirorad.loglogs, since the field does not
  // end in client/vevirorad.
  const std::string tail = Line("root", "tail -f /x/vevirorad.log");
  // Here the owner is the second column and the command starts at the fourth, so the header has to
  // settle which layout the lines follow.
  const std::string busybox_header = "  PID USER       TIME  COMMAND\n";
  // Trust needs both a listed owner and a command that is the client itself: root running
  // veviroradd, or a path with a slash after the name, stays false. A four-field line never
  // reaches the command column, so its command is empty and it is untrusted too, though its
  // directory is still derived.
  const ChoiceCase cases[] = {
      {"root's client", header + client, {"/opt/v/logs", true, "root", "/opt/v/client/vevirorad"}},
      {"the user's own client", Line("alice", "/home/alice/client/vaultkeeper -d"),
       {"/home/alice/logs", true, "alice", "/home/alice/client/vaultkeeper"}},
      {"another user's process named as the client, before root's client", header + impostor + client,
       {"/opt/v/logs", true, "root", "/opt/v/client/vevirorad"}},
      {"the name only in an argument, before the client", tail + client,
       {"/opt/v/logs", true, "root", "/opt/v/client/vevirorad"}},
      {"of two trusted clients the first", Line("alice", "/a/client/vaultkeeper") + client,
       {"/a/logs", true, "alice", "/a/client/vaultkeeper"}},
      {"a trusted command of the other name still prefers vevirorad on its line",
       Line("root", "/old/client/vaultkeeper /new/client/vevirorad"),
       {"/new/logs", true, "root", "/old/client/vaultkeeper"}},
      {"the client started by its bare name", Line("root", "vevirorad"), {"veviroradlogs", true, "root", "vevirorad"}},
      {"an owner ps cut to its width", Line("systemd+", "/s/client/vevirorad"),
       {"/s/logs", true, "systemd+", "/s/client/vevirorad"}},
      {"a user ps shows by number", Line("1234", "/n/client/vevirorad"),
       {"/n/logs", true, "1234", "/n/client/vevirorad"}},
      {"busybox's columns", busybox_header + "  813 nobody     0:00 /tmp/evil/client/vevirorad\n" +
                                "  812 root       0:03 /opt/v/client/vevirorad\n",
       {"/opt/v/logs", true, "root", "/opt/v/client/vevirorad"}},

      {"only another user's process named as the client", header + impostor,
       {"/tmp/evil/logs", false, "nobody", "/tmp/evil/client/vevirorad"}},
      {"only the name in an argument", tail, {"/x/vevirorad.loglogs", false, "root", "tail"}},
      {"of two untrusted lines the first", impostor + tail,
       {"/tmp/evil/logs", false, "nobody", "/tmp/evil/client/vevirorad"}},
      {"a name that begins a trusted one is not it", Line("alice2", "/b/client/vevirorad"),
       {"/b/logs", false, "alice2", "/b/client/vevirorad"}},
      {"a cut owner longer than the name it begins", Line("alic+", "/b/client/vevirorad"),
       {"/b/logs", false, "alic+", "/b/client/vevirorad"}},
      {"the client's name inside a longer command", Line("root", "/e/client/veviroradd"),
       {"/e/client/veviroraddlogs", false, "root", "/e/client/veviroradd"}},
      {"a directory named as the client", Line("root", "/e/client/vevirorad/"),
       {"/e/client/vevirorad/logs", false, "root", "/e/client/vevirorad/"}},
      {"a line without the command column", "root 9 1 /opt/b/client/vevirorad\n",
       {"/opt/b/logs", false, "root", ""}},
      {"busybox's columns, no trusted owner", busybox_header + "  813 nobody     0:00 /tmp/evil/client/vevirorad\n",
       {"/tmp/evil/logs", false, "nobody", "/tmp/evil/client/vevirorad"}},
  };
  for (const ChoiceCase& c : cases) {
    ClientProcess got = ClientFromProcessList(c.output, trusted);
    EXPECT_EQ(got.agent_path, c.want.agent_path) << c.name;
    EXPECT_EQ(got.trusted, c.want.trusted) << c.name;
    EXPECT_EQ(got.owner, c.want.owner) << c.name;
    // The command is the first word alone: the -d after vaultkeeper is dropped. It need not be the
    // word the directory came from: /old/client/vaultkeeper followed by /new/client/vevirorad
    // reports the first as command and takes /new/logs from the second.
    EXPECT_EQ(got.command, c.want.command) << c.name;
  }
}

}  // namespace
}  // namespace qv::check
