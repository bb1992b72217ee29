#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// What one console key event types: its key text, or the bytes a terminal sends for it. Empty
// for events that are no keystroke (a key let go, a lone modifier).
struct ConsoleKeyText {
  std::uint8_t bytes[8] = {};
  std::size_t length = 0;
};

// What one key event types, once, in the PC keyboard's key text that the program takes on every
// platform: a character as its UTF-8 bytes, or byte 0 and a scan code for a key without one;
// its repeat count is the caller's. Windows hands the PC scan codes over directly (Up 72, F1
// 59); F11 and F12 become the PC's extended 133 and 134, and Shift+Tab is back-tab, 15. Alt (not
// AltGr, which is Ctrl+Alt) with a printable key is judged by the event's Alt state alone and
// gives byte 0 and that key's scan code; with a digit-row key, the PC's Alt codes 120 to 131;
// without a scan code (an event another program made), the code of the character's key on a
// US keyboard. A character
// typed as two UTF-16 surrogates arrives in two events: the first leaves its half in
// `high_surrogate` and types nothing. A character composed with Alt on the numeric pad comes
// with the Alt key's release.
ConsoleKeyText TextOfKeyEvent(const KEY_EVENT_RECORD& key, wchar_t& high_surrogate);

// The same event as the bytes a terminal sends, for a console that hands keys over as virtual
// terminal input: a character as its UTF-8 bytes (Escape and the other controls included), Alt
// with a printable key as Escape and that key. Keys without a character type nothing: those the
// console did not turn into sequences, and the sequences it could not read, which a console
// (Wine's) reports as a key down without character, key or scan code. Nothing tells one such
// sequence from another, so none of them changes how later keys are taken; pastes are known
// only by their marks, ESC [ 200 ~ and ESC [ 201 ~, as a terminal sends them.
ConsoleKeyText TerminalBytesOfKeyEvent(const KEY_EVENT_RECORD& key, wchar_t& high_surrogate);

// The console events read but not yet handed out: each key event's text as often as its repeat
// count says. Key text goes out in whole keys only, so that a key never splits across two reads;
// a terminal's bytes go out as far as there is room, as a terminal's would, so that the decoder
// can take no more than the key it decodes needs.
class ConsoleKeyQueue {
 public:
  // Room for the events a caller fills in at once; the console itself is read one at a time.
  static constexpr DWORD kEventsAtOnce = 16;

  // From now on the events are handed out as a terminal's bytes (TerminalBytesOfKeyEvent).
  void HandOutTerminalBytes() { terminal_bytes_ = true; }

  // Where the next events are read to; only once everything read before is handed out.
  std::span<INPUT_RECORD> Room() { return events_; }
  void Filled(DWORD count);
  // Copies as many keys as fit (of a terminal's bytes, also part of one) and gives the count of
  // bytes; 0 when nothing is left or the next key text does not fit.
  std::size_t Take(std::span<std::uint8_t> buffer);
  // Whether a key is still waiting, the one that did not fit.
  bool HoldsAKey() const { return repeats_left_ > 0; }
  void Clear();

 private:
  std::array<INPUT_RECORD, kEventsAtOnce> events_{};
  DWORD count_ = 0;
  DWORD next_ = 0;
  ConsoleKeyText repeated_;
  unsigned repeats_left_ = 0;
  // Bytes of repeated_ already handed out in this repeat.
  std::size_t handed_ = 0;
  wchar_t high_surrogate_ = 0;
  bool terminal_bytes_ = false;
};
