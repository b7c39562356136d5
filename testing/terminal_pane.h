// A real terminal for end-to-end tests: one pane of a tmux server of the test's
// own, running one command, whose screen can be read while it runs and after
// it ends, with every byte written to it kept.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qv::testing {

class TerminalPane {
 public:
  // Starts argv (argv[0] an absolute path) in cwd with env added, in a pane
  // columns wide; the command starts only once the pane's bytes are being kept.
  // ok() says whether it started; why() why not.
  TerminalPane(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>& env = {}, int columns = 160, int rows = 40);
  ~TerminalPane();  // ends the server and its command, and removes its files
  TerminalPane(const TerminalPane&) = delete;
  TerminalPane& operator=(const TerminalPane&) = delete;

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  // What the pane shows now, wrapped lines joined, each line without its
  // trailing blanks, the blank lines at its end left out.
  std::string Screen() const;

  // The last of those lines, without its line feed: where a status line shows.
  std::string LastLine() const;

  // Whether the command has ended, and its exit status once it has (else -1),
  // 128 + the signal's number for one that ended it.
  bool Ended() const;
  int Status() const;

  // Sends sig to the command itself, not the shell around it that keeps its
  // status; false when it is not running.
  bool Signal(int sig) const;

  // Every byte the command wrote to the terminal so far, as the terminal got them.
  std::string Written() const;

  // Polls every 50 ms until done() holds or timeout passes; whether it held.
  static bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout);

 private:
  std::string Tmux(const std::vector<std::string>& args) const;

  std::string dir_;
  std::string why_;
};

}  // namespace qv::testing
