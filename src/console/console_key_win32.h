#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The key text of one console key event, in the PC keyboard's form that the program takes on
// every platform: a character as its UTF-8 bytes, or byte 0 and a scan code for a key without
// one. Empty for events that are no keystroke (a key let go, a lone modifier).
struct ConsoleKeyText {
  std::uint8_t bytes[4] = {};
  std::size_t length = 0;
};

// What one key event types, once; its repeat count is the caller's. Windows hands the PC scan
// codes over directly (Up 72, F1 59); F11 and F12 become the PC's extended 133 and 134, and
// Shift+Tab is back-tab, 15. Alt (not AltGr, which is Ctrl+Alt) with a printable key gives byte
// 0 and that key's scan code; with a digit-row key, the PC's Alt codes 120 to 131. A character
// typed as two UTF-16 surrogates arrives in two events: the first leaves its half in
// `high_surrogate` and types nothing. A character composed with Alt on the numeric pad comes
// with the Alt key's release.
ConsoleKeyText TextOfKeyEvent(const KEY_EVENT_RECORD& key, wchar_t& high_surrogate);
