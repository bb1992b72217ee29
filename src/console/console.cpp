#include "console/console.h"

#include <algorithm>
#include <cstring>

#include "console/key_decoder.h"
#include "console/terminal.h"

namespace {

// How long the rest of an escape sequence may take to arrive before what came is taken as is.
constexpr int kSequencePauseMs = 50;
constexpr int kTabWidth = 8;

}  // namespace

Console::Console(Terminal& terminal)
    : CONSOLE_WIDTH(terminal.Columns()),
      terminal_(terminal),
      on_screen_(terminal.OutputIsConsole()),
      keyboard_(terminal.InputIsConsole()) {}

void Console::ClearScreen() {
  terminal_.ClearDisplay();
  if (on_screen_) used_ = 0;
}

void Console::ConsoleWrite(std::string_view text) {
  const auto length = static_cast<long>(text.size());
  if (used_ > 0 && (used_ > CONSOLE_WIDTH || CONSOLE_WIDTH - used_ < length)) WriteLineBreak();
  for (const char c : text) Advance(static_cast<unsigned char>(c));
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

// Follows the cursor the way the terminal moves it: on the screen a byte due beyond the last
// column lands in column 1 of the next row; redirected output never wraps.
void Console::Advance(unsigned char byte) {
  if (on_screen_ && used_ >= CONSOLE_WIDTH) used_ = 0;
  if (byte == '\t') {
    used_ = (used_ / kTabWidth + 1) * kTabWidth;
    if (on_screen_ && used_ > CONSOLE_WIDTH) used_ = CONSOLE_WIDTH;
  } else {
    ++used_;
  }
}

std::string Console::PollKey() {
  terminal_.Flush();
  if (!keyboard_) {
    std::uint8_t byte = 0;
    if (terminal_.ReadInput({&byte, 1}, -1) == Terminal::kEndOfInput) return std::string();
    return std::string(1, static_cast<char>(byte));
  }
  if (pending_length_ == 0 && !FillPending(-1)) return std::string();
  if (terminal_.KeysArriveAsKeyText()) {
    return TakePending(std::min<std::size_t>(pending_[0] == 0 ? 2 : 1, pending_length_));
  }
  for (;;) {
    DecodedKey key = DecodeKey({pending_, pending_length_}, false);
    if (key.status == DecodedKey::Status::kNeedMore) {
      const std::size_t before = pending_length_;
      // A hang-up with a partial sequence pending still ends the input: no key can follow.
      if (!FillPending(kSequencePauseMs)) return std::string();
      if (pending_length_ > before) continue;
      key = DecodeKey({pending_, pending_length_}, true);
    }
    std::memmove(pending_, pending_ + key.consumed, pending_length_ - key.consumed);
    pending_length_ -= key.consumed;
    return std::string(reinterpret_cast<const char*>(key.text), key.length);
  }
}

std::string Console::TakePending(std::size_t length) {
  std::string key(reinterpret_cast<const char*>(pending_), length);
  std::memmove(pending_, pending_ + length, pending_length_ - length);
  pending_length_ -= length;
  return key;
}

void Console::DiscardTypedAhead() {
  pending_length_ = 0;
  terminal_.DiscardTypedAhead();
}

// Reads what the keyboard has into the free part of the pending buffer. A sequence longer
// than the buffer is decided on what fits, as if the rest had not arrived.
bool Console::FillPending(int timeout_ms) {
  if (pending_length_ == sizeof pending_) return true;
  const auto got = terminal_.ReadInput(
      {pending_ + pending_length_, sizeof pending_ - pending_length_}, timeout_ms);
  if (got == Terminal::kEndOfInput) return false;
  pending_length_ += static_cast<std::size_t>(got);
  return true;
}

void Console::EndProgram() {
  terminal_.Flush();
  terminal_.RestoreSettings();
  terminal_.ReleaseTerminationSignals();
}
