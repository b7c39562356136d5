// Child processes started from a fixed path without a shell, whose standard
// output the caller reads from its own poll loop; killed and reaped when dropped.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv {

// A started child and the read end of its standard output. Owning: dropping a
// child that was not reaped yet kills it (SIGKILL) and reaps it.
struct Child {
  pid_t pid = -1;   // -1 once reaped, or when nothing was started
  int out = -1;     // non-blocking, close-on-exec; -1 once the output has ended
  int status = -1;  // once reaped: the exit status, or 128 + the signal number

  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
};

// Starts the program at path, which must be absolute (no search path, no
// current directory), with argv (argv[0] included) and this process's
// environment; its standard input and error are /dev/null, its standard output
// is child.out, it inherits no other descriptor and starts with default signal
// handling. Returns empty on success, else why it could not start (child is
// then left without a process).
std::string SpawnChild(const std::string& path, const std::vector<std::string>& argv,
                       Child& child);

// Reads what child.out holds now and appends it to output while output is
// shorter than cap bytes; what goes beyond cap is read and dropped, so the
// child never blocks on a full pipe. Returns false once the output has ended
// (end of file or a read error), and then closes child.out.
bool ReadChildOutput(Child& child, std::string& output, size_t cap);

// Reaps child if it has ended, without waiting. True once it is reaped.
bool ReapChild(Child& child);

// Waits until child ends and reaps it; returns its status.
int WaitChild(Child& child);

// Kills child unless it is reaped already, reaps it and closes its output.
void KillChild(Child& child);

}  // namespace qv
