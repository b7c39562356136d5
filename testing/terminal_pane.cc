#include "testing/terminal_pane.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/run_qv.h"
#include "util/unique_fd.h"

namespace qv::testing {
namespace {

// word as one word of a POSIX shell command.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

TerminalPane::TerminalPane(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::vector<std::string>& env, int columns, int rows)
    : dir_(MakeTempDir()) {
  // A dead pane keeps its screen and says nothing of its own on it; no status
  // line takes a row.
  WriteFile(dir_ + "/tmux.conf",
            "set -g remain-on-exit on\nset -g remain-on-exit-format ''\nset -g status off\n");
  if (mkfifo((dir_ + "/go").c_str(), 0600) != 0) {
    why_ = "mkfifo failed";
    return;
  }
  // The command waits on the FIFO until the pane's bytes are kept.
  std::string command = "cat ";
  command += ShellWord(dir_ + "/go");
  command += " >/dev/null; cd ";
  command += ShellWord(cwd);
  command += " && env";
  for (const std::vector<std::string>* words : {&env, &argv}) {
    for (const std::string& word : *words) {
      command += ' ';
      command += ShellWord(word);
    }
  }
  // tmux does not always collect the status of a pane's command while its
  // bytes are piped elsewhere: the shell keeps it.
  command += "; echo $? > ";
  command += ShellWord(dir_ + "/status.new");
  command += " && mv ";
  command += ShellWord(dir_ + "/status.new");
  command += " ";
  command += ShellWord(dir_ + "/status");
  why_ = Tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), command});
  if (!why_.empty()) return;
  std::string keep = "cat >> ";
  keep += ShellWord(dir_ + "/written");
  why_ = Tmux({"pipe-pane", "-o", keep});
  if (!why_.empty()) return;
  UniqueFd go(open((dir_ + "/go").c_str(), O_WRONLY | O_CLOEXEC));
  if (!go) why_ = "cannot open the pane's FIFO";
}

bool TerminalPane::Signal(int sig) const {
  std::string shell = Tmux({"display-message", "-p", "#{pane_pid}"});
  while (!shell.empty() && shell.back() == '\n') shell.pop_back();
  if (shell.empty() || shell.find_first_not_of("0123456789") != std::string::npos) return false;
  std::istringstream children(ReadAll("/proc/" + shell + "/task/" + shell + "/children"));
  pid_t command = 0;
  return children >> command && kill(command, sig) == 0;
}

TerminalPane::~TerminalPane() {
  Tmux({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TerminalPane::Tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"tmux", "-S", dir_ + "/socket", "-f", dir_ + "/tmux.conf"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = RunCommand(argv);
  if (r.status != 0) return "tmux " + args.front() + " failed (" + std::to_string(r.status) + "): " + r.err;
  return r.out;
}

std::string TerminalPane::Screen() const {
  std::vector<std::string> argv = {"tmux", "-S", dir_ + "/socket", "capture-pane", "-p", "-J"};
  std::istringstream lines(RunCommand(argv).out);
  std::string screen, blank_lines;
  for (std::string line; std::getline(lines, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) {
      blank_lines += "\n";
      continue;
    }
    screen += blank_lines + line + "\n";
    blank_lines.clear();
  }
  return screen;
}

std::string TerminalPane::LastLine() const {
  std::string screen = Screen();
  if (screen.ends_with('\n')) screen.pop_back();
  size_t lf = screen.rfind('\n');
  return lf == std::string::npos ? screen : screen.substr(lf + 1);
}

bool TerminalPane::Ended() const { return Status() != -1; }

int TerminalPane::Status() const {
  std::string status = ReadAll(dir_ + "/status");
  return status.empty() ? -1 : std::stoi(status);
}

std::string TerminalPane::Written() const { return ReadAll(dir_ + "/written"); }

bool TerminalPane::WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace qv::testing
