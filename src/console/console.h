#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/key_decoder.h"
#include "console/keystroke.h"

class Terminal;

// The console services every message and keystroke of the program goes through: writing under
// the line-fit rule, clearing the screen, taking one keystroke, and the orderly end.
class Console {
 public:
  explicit Console(Terminal& terminal);

  void ClearScreen();
  // Writes text at the cursor. When it does not fit into the rest of a started line, a line
  // break comes first.
  void ConsoleWrite(std::string_view text);
  void ConsoleWriteLine(std::string_view text);
  // Waits for one keystroke and returns it; one without bytes when the input has ended.
  Keystroke PollKey();
  // Drops every key typed but not yet taken, those already read from the terminal included.
  void DiscardTypedAhead();
  // No key is taken from here on: the keyboard goes back before the run's last message, so that
  // the keys typed on seeing it reach the shell as typed.
  void GiveKeyboardBack();
  // The console's part of the end of a run, once its files are closed: the output flushed, the
  // terminal settings given back, and the termination signals held during the file work
  // released (one of them that arrived meanwhile ends the process here, by that signal).
  void EndProgram();

  // The width of the screen, in columns, that the line-fit rule assumes: the terminal's
  // column count as read at start, 80 when it cannot be read. Redirected output keeps the
  // width of the screen the program runs on.
  const int CONSOLE_WIDTH;

 private:
  void WriteLineBreak();
  void Advance(std::string_view text);
  void AdvanceBy(int columns);
  // What a read brought: bytes, a pause (the wait ran out, or no room is left), or the end of
  // the input.
  enum class Fill { kBytes, kPause, kEnd };
  Fill FillPending(int timeout_ms, std::size_t wanted);
  Keystroke TakePending(std::size_t length);

  Terminal& terminal_;
  const bool on_screen_;
  // On a UTF-8 screen the line-fit rule counts the columns that characters take; elsewhere
  // (another character set, redirected output) it counts bytes.
  const bool counts_columns_;
  const bool keyboard_;
  // Characters on the current line: the cursor column minus 1.
  int used_ = 0;
  // Keyboard bytes read but not yet returned as keys.
  std::uint8_t pending_[32] = {};
  std::size_t pending_length_ = 0;
  DecoderState decoder_state_;
  const std::span<const TerminalKey> terminal_keys_;
};
