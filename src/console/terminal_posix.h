#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/output_buffer.h"
#include "console/terminal.h"

// The process's own standard streams and terminal. Construct exactly one, first thing in the
// run: it decides what the streams are, reads the width, sets the signal dispositions and, when
// standard input is the controlling terminal, switches it to the program's mode until
// RestoreSettings. Destruction flushes and gives the settings back if RestoreSettings has not; it
// never ends the process.
class PosixTerminal final : public Terminal {
 public:
  PosixTerminal();
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool InputIsConsole() const override { return input_is_console_; }
  bool OutputIsConsole() const override { return output_is_console_; }
  int Columns() const override { return columns_; }
  // Output on the terminal, and the user's locale's character set UTF-8 (read at construction).
  bool ScreenShowsUtf8() const override { return screen_utf8_; }
  // Those of the type that TERM names, loaded at construction.
  std::span<const TerminalKey> TerminalKeys() const override { return terminal_keys_; }

  void Write(std::string_view bytes) override;
  void Flush() override;
  void ClearDisplay() override;

  // Redirected input is read one byte per call, so that nothing beyond the byte used is taken
  // from an input that later readers share.
  std::ptrdiff_t ReadInput(std::span<std::uint8_t> buffer, int timeout_ms) override;
  void DiscardTypedAhead() override;
  void Pause(int milliseconds) override;

  void HoldTerminationSignals() override;
  void ReleaseTerminationSignals() override;
  // The program's mode is all on the keyboard's side: the settings go back whole.
  void GiveKeyboardBack() override { RestoreSettings(); }
  void RestoreSettings() override;

 private:
  class StandardOutput final : public OutputSink {
   public:
    void Send(std::string_view bytes) override;
  };

  bool input_is_console_;
  bool output_is_console_;
  // No controlling terminal: /dev/tty said so when the width was read.
  bool no_terminal_ = false;
  int columns_;
  bool screen_utf8_;
  std::span<const TerminalKey> terminal_keys_;
  bool signals_held_ = false;
  StandardOutput standard_output_;
  OutputBuffer output_{standard_output_};
};
