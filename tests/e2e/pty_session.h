#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// A program on a pseudo-terminal of its own, which is its controlling terminal, in a session of
// its own; the test types at the other end and reads what it shows. The test keeps the terminal
// open after the program, as a terminal window that lives on, so its settings can be read then.
class PtySession {
 public:
  // argv[0] is the program's path; environment holds the whole environment, NAME=VALUE.
  PtySession(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& directory);
  // Kills the session's processes that are still there.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The settings the terminal had before the program started.
  const termios& original() const { return original_; }
  termios Settings() const;
  // The foreground process group of the terminal now.
  pid_t ForegroundGroup() const;

  void Type(std::string_view bytes);
  // Reads what the terminal shows until the text has appeared (since the start) or the limit
  // has passed; says which.
  bool WaitForOutput(std::string_view text,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads what the terminal shows for this long.
  void Watch(std::chrono::milliseconds duration);
  const std::string& output() const { return output_; }
  // The wait status of the program once it has ended, or nothing when it outlasts the limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void ReadAvailable(int timeout_ms);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  termios original_{};
  std::string output_;
};

}  // namespace e2e
