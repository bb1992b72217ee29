#pragma once

#include <string>
#include <vector>

#include "e2e/child_process.h"

namespace e2e {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// A real terminal emulator for one test: a private tmux server (never the user's own) whose
// only pane, 80 by 25 with no status line, runs one shell command. The server is killed when
// the object goes, whatever the test's outcome.
class TmuxScreen {
 public:
  TmuxScreen(const std::string& socket_folder, const std::string& command);
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  // Keys by tmux's names ("y", "Enter", "Escape", "C-c", "Up", "F1", "M-n").
  void SendKeys(const std::vector<std::string>& keys);
  // Pastes the text as tmux's paste-buffer -p does: marked as a paste when the program has
  // asked the terminal for that, as typed otherwise; line feeds arrive as carriage returns.
  void Paste(const std::string& text);
  // The 25 rows as shown; blanks that were written stay, cells never written do not.
  std::vector<std::string> Rows();
  // The pane's terminal device, for reading its settings from outside.
  std::string PaneTty();

 private:
  ProcessResult Tmux(const std::vector<std::string>& arguments);

  std::string socket_;
  // The server and the pane's first process, waited for at the end so that nothing of the
  // run outlives the test's directory.
  std::vector<int> processes_;
};

}  // namespace e2e
