#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

// A pseudo-terminal set up as a terminal window starts one: line editing, echo, the signal
// keys, CR as Enter, and flow control, which a program's mode must turn off. The test holds
// both ends, so the terminal lives on after the program that ran on it, and its settings can
// still be read then. What the terminal shows collects in output(), from the start.
class PseudoTerminal {
 public:
  explicit PseudoTerminal(unsigned short columns = 80);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return ready_; }
  // The program's end: its standard streams and controlling terminal.
  int slave() const { return slave_; }
  // The settings it had before any program ran on it.
  const termios& original() const { return original_; }
  termios Settings() const;
  // The foreground process group of the terminal now.
  pid_t ForegroundGroup() const;

  void Type(std::string_view bytes);
  // Reads what the terminal shows until the text has appeared or the limit has passed; says
  // which.
  bool WaitForOutput(std::string_view text,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The same, giving all that the terminal has shown by then.
  const std::string& OutputUntil(std::string_view text,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads what the terminal shows for this long.
  void Watch(std::chrono::milliseconds duration);
  const std::string& output() const { return output_; }

 private:
  void ReadAvailable(int timeout_ms);

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
  bool ready_ = false;
  std::string output_;
};
