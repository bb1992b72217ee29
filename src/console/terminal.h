#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/key_decoder.h"

// Everything the console needs of the process's standard streams, its terminal and its
// signals. A POSIX and a Windows implementation run the program; tests use an in-memory fake.
class Terminal {
 public:
  // What ReadInput returns besides a byte count.
  static constexpr std::ptrdiff_t kTimedOut = 0;
  static constexpr std::ptrdiff_t kEndOfInput = -1;

  virtual ~Terminal() = default;

  // Decided once, when the program starts. The console is the terminal the program runs on (its
  // controlling terminal); any other device, another terminal among them, is redirected.
  virtual bool InputIsConsole() const = 0;
  virtual bool OutputIsConsole() const = 0;
  // The screen's column count as read at start; 80 when it cannot be learned.
  virtual int Columns() const = 0;
  // Whether standard output is a screen that shows the bytes written to it as UTF-8 text, so
  // that a character may take more bytes than columns. False when output is redirected.
  virtual bool ScreenShowsUtf8() const { return false; }
  // Whether the keyboard's bytes arrive as key text already (one byte, or byte 0 and a scan
  // code, never split across reads) rather than as the escape sequences of a terminal.
  virtual bool KeysArriveAsKeyText() const { return false; }
  // The key strings of the terminal on standard input, from the terminal database; empty when
  // standard input is no terminal or its type is not known.
  virtual std::span<const TerminalKey> TerminalKeys() const { return {}; }

  // Standard output. Bytes may be held in a buffer until Flush; every byte arrives in order.
  // A write that fails is ignored.
  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() = 0;
  // Cursor home and erase the page, on standard output when it is the terminal, otherwise on
  // the controlling terminal if there is one. Never writes into redirected output.
  virtual void ClearDisplay() = 0;

  // Reads at most buffer.size() bytes of standard input. timeout_ms < 0 sleeps until input
  // arrives. Returns the count of bytes read, kTimedOut when timeout_ms passed without input,
  // or kEndOfInput at the end of the input (or when it can no longer be read).
  virtual std::ptrdiff_t ReadInput(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
  // Drops every key typed but not yet read.
  virtual void DiscardTypedAhead() = 0;
  virtual void Pause(int milliseconds) = 0;

  // While held, every signal that would end the program (termination, hang-up, the user,
  // timer, CPU-limit, I/O, power and real-time signals) waits, and so do the stop signals
  // SIGTSTP, SIGTTIN and SIGTTOU. Release delivers what arrived meanwhile: an ending signal
  // ends the program by that signal with the terminal settings given back, a stop stops it.
  // A hold while held, and a release while nothing is held, do nothing.
  virtual void HoldTerminationSignals() = 0;
  virtual void ReleaseTerminationSignals() = 0;
  // No key is read from here on: the keyboard's settings go back now, before the run's last
  // message, so that what the user types on seeing it reaches the next reader as that reader
  // expects (a line ended by Enter, echoed). The screen keeps its settings until RestoreSettings.
  // Later calls do nothing.
  virtual void GiveKeyboardBack() = 0;
  // Gives back the terminal settings that the program changed at start; later calls do nothing.
  virtual void RestoreSettings() = 0;
};
