/*
 * Drives a private tmux server through its command-line client: each operation is one client
 * process sent to the socket named at construction, and its exit status and output are the result.
 * The constructor starts the server with its session and notes the process ids that the destructor
 * waits for after killing it. In between, keys, pastes and captures are all addressed to the
 * session "main", and a failed one throws.
 */
#include "e2e/tmux_screen.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "process_state.h"
#include "wait_until.h"

namespace e2e {

TmuxScreen::TmuxScreen(const std::string& socket_folder, const std::string& command)
    : socket_(socket_folder + "/tmux.sock") {
  // The options come in the same command list as the session, so the pane has its final size
  // before the command starts.
  const ProcessResult started =
      Tmux({"set-option", "-g", "status", "off", ";", "set-option", "-g", "default-shell",
            "/bin/sh", ";", "new-session", "-d", "-s", "main", "-x", std::to_string(kScreenColumns),
            "-y", std::to_string(kScreenRows), command});
  // No destructor runs for a constructor that throws, so a server that did come up is killed here.
  if (!started.ExitedWith(0)) {
    Tmux({"kill-server"});
    throw std::runtime_error("tmux did not start: " + started.errors);
  }
  // Prints two numbers, such as "4120 4121", and the loop below keeps both. If nothing is printed,
  // the destructor has nothing to wait for.
  const ProcessResult shown = Tmux({"display-message", "-p", "-t", "main:", "#{pid} #{pane_pid}"});
  std::istringstream ids(shown.output);
  for (int id = 0; ids >> id;) processes_.push_back(id);
}

TmuxScreen::~TmuxScreen() {
  Tmux({"kill-server"});
  WaitUntil(
      [&] { return std::ranges::all_of(processes_, [](int pid) { return ProcessEnded(pid); }); });
}

void TmuxScreen::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", "main:"};
  // Each key stays an argument of its own, so tmux looks up each name separately.
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  const ProcessResult sent = Tmux(arguments);
  if (!sent.ExitedWith(0)) throw std::runtime_error("tmux send-keys failed: " + sent.errors);
}

void TmuxScreen::Paste(const std::string& text) {
  // The lone ";" makes two tmux commands of one client call. "--" lets the text begin with a dash,
  // and -d drops the buffer once pasted.
  const ProcessResult pasted =
      Tmux({"set-buffer", "-b", "test-paste", "--", text, ";", "paste-buffer", "-p", "-d", "-b",
            "test-paste", "-t", "main:"});
  if (!pasted.ExitedWith(0)) throw std::runtime_error("tmux paste failed: " + pasted.errors);
}

std::vector<std::string> TmuxScreen::Rows() {
  const ProcessResult captured = Tmux({"capture-pane", "-p", "-N", "-t", "main:"});
  if (!captured.ExitedWith(0)) throw std::runtime_error("tmux capture failed: " + captured.errors);
  std::vector<std::string> rows;
  std::size_t at = 0;
  while (at < captured.output.size()) {
    const std::size_t end = captured.output.find('\n', at);
    if (end == std::string::npos) {
      rows.push_back(captured.output.substr(at));
      break;
    }
    rows.push_back(captured.output.substr(at, end - at));
    at = end + 1;
  }
  // Callers index rows directly, so a shorter capture is filled up with empty rows.
  rows.resize(kScreenRows);
  return rows;
}

std::string TmuxScreen::PaneTty() {
  const ProcessResult shown = Tmux({"display-message", "-p", "-t", "main:", "#{pane_tty}"});
  if (!shown.ExitedWith(0)) throw std::runtime_error("tmux display failed: " + shown.errors);
  std::string tty = shown.output;
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  return tty;
}

ProcessResult TmuxScreen::Tmux(const std::vector<std::string>& arguments) {
  ProcessRequest request;
  // With /dev/null as configuration, the user's own tmux settings cannot change what a test sees.
  request.argv = {"/usr/bin/env", "tmux", "-S", socket_, "-f", "/dev/null"};
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  // The server takes its environment from this first client: a plain shell, not nested.
  request.environment = {"SHELL=/bin/sh"};
  request.unset = {"TMUX", "TMUX_PANE"};
  return RunProcess(request);
}

}  // namespace e2e
