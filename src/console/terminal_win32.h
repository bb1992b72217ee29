#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/console_key_win32.h"
#include "console/output_buffer.h"
#include "console/terminal.h"

// The process's own standard handles and console. Construct exactly one, first thing in the
// run: it decides what the handles are, reads the width, installs the console control handler
// and, when standard input is a console, saves the console's modes and code pages and sets the
// program's (no line editing, no echo, Ctrl-C an ordinary key; UTF-8 both ways) until
// RestoreSettings. Where the console takes virtual terminal sequences both ways (Windows 10 and
// later, Wine) and output is that console, keys are read as a terminal's bytes and pastes are
// asked to come marked, as on a terminal, until RestoreSettings. Destruction flushes and gives the
// settings back if RestoreSettings has not.
class Win32Terminal final : public Terminal {
 public:
  Win32Terminal();
  ~Win32Terminal() override;
  Win32Terminal(const Win32Terminal&) = delete;
  Win32Terminal& operator=(const Win32Terminal&) = delete;

  bool InputIsConsole() const override { return input_is_console_; }
  bool OutputIsConsole() const override { return output_is_console_; }
  int Columns() const override { return columns_; }
  // Output on the console, whose code page the program sets to UTF-8.
  bool ScreenShowsUtf8() const override {
    return output_is_console_ && GetConsoleOutputCP() == CP_UTF8;
  }
  // Key text from a console that hands over key events; the bytes of a terminal from one that
  // takes virtual terminal input, where pastes come marked.
  bool KeysArriveAsKeyText() const override { return input_is_console_ && !terminal_input_; }

  void Write(std::string_view bytes) override;
  void Flush() override;
  void ClearDisplay() override;

  // From the console, whole keys only, each as its key text; redirected input one byte a call.
  std::ptrdiff_t ReadInput(std::span<std::uint8_t> buffer, int timeout_ms) override;
  void DiscardTypedAhead() override;
  void Pause(int milliseconds) override;

  // Closing the console window, logging off and shutting down wait while these are held.
  void HoldTerminationSignals() override;
  void ReleaseTerminationSignals() override;
  // Does nothing: the console applies its input modes as a key is read, not as it is typed, so a
  // key typed while the program holds its modes meets the next reader's. The modes go back with
  // the code pages, which the last message still needs.
  void GiveKeyboardBack() override {}
  void RestoreSettings() override;

 private:
  void StartMarkedPastes(DWORD input_keys_mode, DWORD output_mode);
  std::ptrdiff_t ReadKeys(std::span<std::uint8_t> buffer, int timeout_ms);
  std::ptrdiff_t ReadRedirected(std::span<std::uint8_t> buffer);

  class HandleOutput final : public OutputSink {
   public:
    explicit HandleOutput(HANDLE handle) : handle_(handle) {}
    void Send(std::string_view bytes) override;

   private:
    HANDLE handle_;
  };

  HANDLE input_;
  HANDLE output_;
  bool input_is_console_;
  bool output_is_console_;
  bool terminal_input_ = false;
  int columns_;
  HandleOutput output_sink_{output_};
  OutputBuffer output_buffer_{output_sink_};

  ConsoleKeyQueue keys_;
};
