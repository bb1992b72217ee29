#include "console/console_key_win32.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "console/key_decoder.h"
#include "text/wide_text_win32.h"

namespace {

constexpr std::uint8_t BACK_TAB = 15;
constexpr std::uint8_t F11 = 133;
constexpr std::uint8_t F12 = 134;
constexpr WORD SCAN_F11 = 0x57;
constexpr WORD SCAN_F12 = 0x58;
// The digit row, 1 to =, and the PC's codes for them with Alt.
constexpr WORD SCAN_DIGIT_ONE = 2;
constexpr WORD SCAN_EQUALS = 13;
constexpr std::uint8_t ALT_DIGIT_ONE = 120;

bool IsModifierOnly(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

ConsoleKeyText Extended(std::uint8_t code) {
  ConsoleKeyText text;
  text.bytes[0] = 0;
  text.bytes[1] = code;
  text.length = 2;
  return text;
}

std::uint8_t PcScanCode(WORD scan) {
  if (scan == SCAN_F11) return F11;
  if (scan == SCAN_F12) return F12;
  return static_cast<std::uint8_t>(scan);
}

ConsoleKeyText Character(char32_t code_point) {
  ConsoleKeyText text;
  char utf8[4];
  text.length = EncodeUtf8(code_point, utf8);
  for (std::size_t i = 0; i < text.length; ++i) text.bytes[i] = static_cast<std::uint8_t>(utf8[i]);
  return text;
}

// Alt, but not AltGr (which Windows reports as Ctrl and Alt), with a printable ASCII key.
bool IsAltWithPrintable(const KEY_EVENT_RECORD& key) {
  const DWORD state = key.dwControlKeyState;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const wchar_t unit = key.uChar.UnicodeChar;
  return alt && !ctrl && unit >= 0x20 && unit < 0x7F;
}

// The character of a key event, the two halves of a surrogate pair joined across two events.
ConsoleKeyText CharacterOf(wchar_t unit, wchar_t& high_surrogate) {
  if (unit >= 0xD800 && unit < 0xDC00) {
    high_surrogate = unit;
    return {};
  }
  if (unit >= 0xDC00 && unit < 0xE000) {
    const wchar_t high = high_surrogate;
    high_surrogate = 0;
    if (high == 0) return Character(0xFFFD);
    return Character(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                     (static_cast<char32_t>(unit) - 0xDC00));
  }
  high_surrogate = 0;
  return Character(unit);
}

}  // namespace

ConsoleKeyText TextOfKeyEvent(const KEY_EVENT_RECORD& key, wchar_t& high_surrogate) {
  const wchar_t unit = key.uChar.UnicodeChar;
  if (!key.bKeyDown) {
    // Alt and digits on the numeric pad: the character arrives as Alt is let go.
    if (key.wVirtualKeyCode == VK_MENU && unit != 0) return Character(unit);
    return {};
  }
  const WORD scan = key.wVirtualScanCode;
  if (unit == 0) {
    if (IsModifierOnly(key.wVirtualKeyCode) || scan == 0) return {};
    return Extended(PcScanCode(scan));
  }
  if (IsAltWithPrintable(key)) {
    if (scan == 0) return Extended(AltScanCode(static_cast<std::uint8_t>(unit)));
    if (scan >= SCAN_DIGIT_ONE && scan <= SCAN_EQUALS) {
      return Extended(static_cast<std::uint8_t>(ALT_DIGIT_ONE + (scan - SCAN_DIGIT_ONE)));
    }
    return Extended(static_cast<std::uint8_t>(scan));
  }
  if (unit == L'\t' && (key.dwControlKeyState & SHIFT_PRESSED) != 0) return Extended(BACK_TAB);
  return CharacterOf(unit, high_surrogate);
}

ConsoleKeyText TerminalBytesOfKeyEvent(const KEY_EVENT_RECORD& key, wchar_t& high_surrogate) {
  const wchar_t unit = key.uChar.UnicodeChar;
  if (!key.bKeyDown) {
    if (key.wVirtualKeyCode == VK_MENU && unit != 0) return Character(unit);
    return {};
  }
  // No character: a key the console did not turn into a sequence, or a sequence it could not
  // read at all (character, key and scan code all 0). Either types nothing, and nothing else.
  if (unit == 0) return {};
  if (IsAltWithPrintable(key)) {
    ConsoleKeyText text;
    text.bytes[0] = 0x1b;
    text.bytes[1] = static_cast<std::uint8_t>(unit);
    text.length = 2;
    return text;
  }
  return CharacterOf(unit, high_surrogate);
}

void ConsoleKeyQueue::Filled(DWORD count) {
  count_ = std::min(count, kEventsAtOnce);
  next_ = 0;
}

std::size_t ConsoleKeyQueue::Take(std::span<std::uint8_t> buffer) {
  std::size_t taken = 0;
  for (;;) {
    if (repeats_left_ > 0) {
      const std::size_t left = repeated_.length - handed_;
      const std::size_t room = buffer.size() - taken;
      // Key text goes whole; a terminal's bytes may split, as a terminal's do.
      if (room == 0 || (!terminal_bytes_ && left > room)) break;
      const std::size_t count = std::min(left, room);
      std::memcpy(buffer.data() + taken, repeated_.bytes + handed_, count);
      taken += count;
      handed_ += count;
      if (handed_ == repeated_.length) {
        handed_ = 0;
        --repeats_left_;
      }
      continue;
    }
    if (next_ == count_) break;
    const INPUT_RECORD& event = events_[next_++];
    if (event.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
    repeated_ = terminal_bytes_ ? TerminalBytesOfKeyEvent(key, high_surrogate_)
                                : TextOfKeyEvent(key, high_surrogate_);
    if (repeated_.length > 0) {
      repeats_left_ = std::max<unsigned>(event.Event.KeyEvent.wRepeatCount, 1);
    }
  }
  return taken;
}

void ConsoleKeyQueue::Clear() {
  count_ = next_ = 0;
  repeats_left_ = 0;
  handed_ = 0;
  high_surrogate_ = 0;
}
