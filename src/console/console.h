#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/key_decoder.h"

class OpenFiles;
class Terminal;

// Thrown by EndProgram once the program has ended in an orderly way; only the program's entry
// catches it, and then returns exit status 0.
struct ProgramEnd {};

// The console services every message and keystroke of the program goes through: writing under
// the line-fit rule, clearing the screen, taking one keystroke, and the orderly end.
class Console {
 public:
  Console(Terminal& terminal, OpenFiles& open_files);

  void ClearScreen();
  // Writes text at the cursor. When it does not fit into the rest of a started line, a line
  // break comes first.
  void ConsoleWrite(std::string_view text);
  void ConsoleWriteLine(std::string_view text);
  // Waits for one keystroke and returns it: one byte, or byte 0 and a scan code for an
  // extended key. At the end of redirected input the program ends.
  std::string PollKey();
  // Drops every key typed but not yet taken, those already read from the terminal included.
  void DiscardTypedAhead();
  // Closes every open file, gives back the terminal settings and ends the run with status 0.
  [[noreturn]] void EndProgram();

  // The line width of the line-fit rule: the screen's column count as read at start, also
  // when output is redirected.
  const int CONSOLE_WIDTH;

 private:
  void WriteLineBreak();
  void Advance(unsigned char byte);
  // Whether the read came back without a byte.
  bool FillPending(int timeout_ms);

  Terminal& terminal_;
  OpenFiles& open_files_;
  const bool on_screen_;
  const bool keyboard_;
  // Characters on the current line: the cursor column minus 1.
  int used_ = 0;
  // Keyboard bytes read but not yet returned as keys.
  std::uint8_t pending_[32] = {};
  std::size_t pending_length_ = 0;
  DecoderState decoder_state_;
  const std::span<const TerminalKey> terminal_keys_;
};
