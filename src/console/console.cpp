#include "console/console.h"

#include <algorithm>
#include <cstring>

#include "console/key_decoder.h"
#include "console/terminal.h"
#include "text/display_width.h"

namespace {

// How long the rest of an escape sequence may take to arrive before what came is taken as is.
constexpr int kSequencePauseMs = 50;
constexpr int kTabWidth = 8;

}  // namespace

Console::Console(Terminal& terminal)
    : CONSOLE_WIDTH(terminal.Columns()),
      terminal_(terminal),
      on_screen_(terminal.OutputIsConsole()),
      counts_columns_(on_screen_ && terminal.ScreenShowsUtf8()),
      keyboard_(terminal.InputIsConsole()),
      terminal_keys_(terminal.TerminalKeys()) {}

void Console::ClearScreen() {
  terminal_.ClearDisplay();
  if (on_screen_) used_ = 0;
}

void Console::ConsoleWrite(std::string_view text) {
  const auto length = static_cast<long>(counts_columns_ ? ShownColumns(text) : text.size());
  // The line-fit rule: text that would run past the screen's width on a started line starts
  // the next one instead.
  if (used_ > 0 && (used_ > CONSOLE_WIDTH || CONSOLE_WIDTH - used_ < length)) WriteLineBreak();
  Advance(text);
  terminal_.Write(text);
}

void Console::ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  WriteLineBreak();
}

void Console::WriteLineBreak() {
  terminal_.Write("\r\n");
  used_ = 0;
}

// Follows the cursor the way the terminal moves it: on the screen a character due beyond the
// last column lands in column 1 of the next row, a wide one too when only one column is left;
// redirected output never wraps.
void Console::Advance(std::string_view text) {
  while (!text.empty()) {
    const ShownCharacter shown = counts_columns_ ? FirstShownCharacter(text) : ShownCharacter{1, 1};
    if (text.front() == '\t') {
      if (on_screen_ && used_ >= CONSOLE_WIDTH) used_ = 0;
      used_ = (used_ / kTabWidth + 1) * kTabWidth;
      if (on_screen_ && used_ > CONSOLE_WIDTH) used_ = CONSOLE_WIDTH;
    } else {
      AdvanceBy(shown.columns);
    }
    text.remove_prefix(shown.bytes);
  }
}

void Console::AdvanceBy(int columns) {
  if (on_screen_ && used_ + columns > CONSOLE_WIDTH) used_ = 0;
  used_ += columns;
}

Keystroke Console::PollKey() {
  terminal_.Flush();
  if (!keyboard_) {
    Keystroke key;
    if (terminal_.ReadInput({key.bytes, 1}, -1) == Terminal::kEndOfInput) return {};
    key.length = 1;
    return key;
  }
  if (terminal_.KeysArriveAsKeyText()) {
    while (pending_length_ == 0) {
      if (FillPending(-1, sizeof pending_) == Fill::kEnd) return {};
    }
    return TakePending(std::min<std::size_t>(pending_[0] == 0 ? 2 : 1, pending_length_));
  }
  bool paused = false;
  for (;;) {
    const DecodedKey key =
        DecodeKey({pending_, pending_length_}, paused, decoder_state_, terminal_keys_);
    std::memmove(pending_, pending_ + key.consumed, pending_length_ - key.consumed);
    pending_length_ -= key.consumed;
    decoder_state_ = key.next;
    switch (key.status) {
      case DecodedKey::Status::kKey: {
        Keystroke taken;
        std::memcpy(taken.bytes, key.text, key.length);
        taken.length = static_cast<std::uint8_t>(key.length);
        return taken;
      }
      case DecodedKey::Status::kSkipped:
        paused = false;
        break;
      case DecodedKey::Status::kNeedMore:
        // Only where a pause decides is the wait timed; otherwise it sleeps until input comes.
        {
          const Fill fill = FillPending(key.pause_decides ? kSequencePauseMs : -1, key.may_read);
          // A hang-up with a partial sequence pending still ends the input: no key can follow.
          if (fill == Fill::kEnd) return {};
          paused = fill == Fill::kPause;
          break;
        }
    }
  }
}

Keystroke Console::TakePending(std::size_t length) {
  Keystroke key;
  std::memcpy(key.bytes, pending_, length);
  key.length = static_cast<std::uint8_t>(length);
  std::memmove(pending_, pending_ + length, pending_length_ - length);
  pending_length_ -= length;
  return key;
}

void Console::DiscardTypedAhead() {
  pending_length_ = 0;
  decoder_state_ = {};
  terminal_.DiscardTypedAhead();
}

// Reads at most wanted bytes of what the keyboard has into the free part of the pending buffer:
// a key typed after the answer must stay in the terminal for the shell. The decoder waits on
// fewer than MAX_KEY_SEQUENCE bytes, so a full buffer only ever holds keys to take.
Console::Fill Console::FillPending(int timeout_ms, std::size_t wanted) {
  if (pending_length_ == sizeof pending_) return Fill::kPause;
  const auto got = terminal_.ReadInput(
      {pending_ + pending_length_, std::min(wanted, sizeof pending_ - pending_length_)},
      timeout_ms);
  if (got == Terminal::kEndOfInput) return Fill::kEnd;
  pending_length_ += static_cast<std::size_t>(got);
  return got == Terminal::kTimedOut ? Fill::kPause : Fill::kBytes;
}

void Console::GiveKeyboardBack() { terminal_.GiveKeyboardBack(); }

void Console::EndProgram() {
  terminal_.Flush();
  terminal_.RestoreSettings();
  terminal_.ReleaseTerminationSignals();
}
