#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tmux_screen.h"

namespace e2e {

struct PaneRun {
  std::vector<std::string> arguments{};
  std::string input_path{};    // standard input redirected from this file, when set
  bool hold_until_go = false;  // the program starts only once the test calls Go()
  std::string output_path{};   // standard output redirected to this file, when set
  std::string stty_setup{};    // stty arguments applied in the pane before anything is recorded
  std::vector<std::string> environment{};  // NAME=VALUE, set for the program alone
};

// What the shell shows on row 1 before the program starts; the program's clearing removes it.
inline constexpr std::string_view kShellMark = "~~~ the shell was here ~~~";

// The program in a tmux pane, inside a small shell wrapper that records the terminal's
// settings before and after it, its process id, and its end as the shell's $?.
class ProgramOnScreen {
 public:
  // The program runs in work_folder; the wrapper's records and the socket go to
  // meta_folder, so they never show among the program's files.
  ProgramOnScreen(const std::string& work_folder, const std::string& meta_folder,
                  const PaneRun& run);

  TmuxScreen& screen() { return *screen_; }
  std::vector<std::string> Rows() { return screen_->Rows(); }
  void SendKeys(const std::vector<std::string>& keys) { screen_->SendKeys(keys); }
  // Waits until some row holds the text; false after the deadline.
  bool WaitForText(std::string_view text);
  // The status the shell saw ($?, 128 + the signal for a signal's end); nothing after the
  // deadline.
  std::optional<int> WaitForEnd();
  // Whether the program has ended by now, without waiting.
  bool Ended() const;
  std::optional<pid_t> WaitForPid();
  // Once the wrapper is ready: lets a held program start.
  void Go();
  bool WaitUntilReady();
  // `stty -g` in the pane before and after the program.
  std::string SettingsBefore() const;
  std::string SettingsAfter() const;

 private:
  std::string meta_;
  std::unique_ptr<TmuxScreen> screen_;
};

// Rows as a test states them, to compare with what the screen shows.
std::string ShowRows(const std::vector<std::string>& rows);

}  // namespace e2e
