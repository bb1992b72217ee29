#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Turns the bytes a terminal sends into the key text of the PC keyboard: an ordinary key is one
// byte, an extended key is byte 0 followed by its scan code. The input is read with the syntax
// terminals use (ECMA-48 as the VT parser reads it), so that a reply, a report or a paste that
// the terminal sends is never taken for typed keys.

// The scan code given to an escape sequence that is cut off, broken or not known. It names no
// key and is no letter, so such a sequence can never answer a question.
inline constexpr std::uint8_t UNKNOWN_KEY_CODE = 0xFF;

// No key sequence is this long. A sequence that reaches this many bytes without ending is read on
// without being kept, so a caller never needs a bigger buffer than this to get an answer.
inline constexpr std::size_t MAX_KEY_SEQUENCE = 16;

// One key string of the user's terminal, from its terminal database entry, and the scan code it
// stands for (UNKNOWN_KEY_CODE for a key the PC keyboard does not have). A byte 128 in the string
// stands for byte 0, which the database cannot hold, and matches 128 too.
inline constexpr std::size_t MAX_TERMINAL_KEY = MAX_KEY_SEQUENCE - 1;
struct TerminalKey {
  std::uint8_t bytes[MAX_TERMINAL_KEY];
  std::uint8_t length;
  std::uint8_t code;
};

// Where the decoder stands between two calls: between keys, or inside something that went on
// beyond the bytes it was given.
struct DecoderState {
  enum class Mode : std::uint8_t {
    kGround,
    kControlString,  // DCS, SOS, PM or APC, up to ST
    kOsCommand,      // OSC, up to ST or BEL
    kSequence,       // a control sequence too long to be a key, up to its final byte
    kPaste,          // bracketed paste, up to its end marker
  };
  Mode mode = Mode::kGround;
  // Inside a string: continuation bytes still due for a UTF-8 character, which are text and
  // never controls.
  std::uint8_t utf8_due = 0;
  friend bool operator==(const DecoderState&, const DecoderState&) = default;
};

struct DecodedKey {
  // kKey: the consumed bytes are the key in text. kSkipped: the consumed bytes are no key (a
  // control string, a paste, or part of one that goes on); decode again. kNeedMore: nothing is
  // decided yet; decode again with more bytes or, if pause_decides and none arrived within about
  // 50 ms, with input_paused. Without pause_decides, only more bytes can decide; may_read is how
  // many the next read can take without taking any that come after what is being decoded, so
  // that the keys behind the answer stay unread for whoever reads the input next.
  enum class Status { kNeedMore, kKey, kSkipped };
  Status status;
  std::size_t consumed;  // bytes of the buffer taken (0 when kNeedMore)
  std::uint8_t text[2];  // the key text when kKey
  std::size_t length;    // 1 or 2 when kKey, otherwise 0
  DecoderState next;     // where the decoder stands after the consumed bytes
  bool pause_decides;    // kNeedMore only
  std::size_t may_read;  // kNeedMore only: at least 1
};

// Decodes the first key in buffer, which may be empty, with the decoder standing at state.
// input_paused: no further byte arrived within about 50 ms, so what the buffer holds is all there
// is for now. Keys after the first are left for the next call.
//
// The terminal's own key strings come first, the longest that matches, unless the reading below
// takes more bytes (a control string that starts like a key string); then the common families: the
// cursor, editing and function keys of the VT, xterm, rxvt and Linux console sequences; Escape
// followed by a printable byte as Alt+that key (byte 0 and the key's scan code on a US layout,
// shifted symbols as their key: Alt+! is Alt+1, 120; Alt+Space 57); a lone Escape once the input
// pauses. Control sequences (ESC [ or byte 155) of any length, SS2 and SS3, and the mouse reports
// (X10 and UTF-8 after ESC [ M, the highlight reports ESC [ t and ESC [ T, the others as control
// sequences) are one key each, unknown where they are no key. Control strings (DCS, OSC, SOS, PM,
// APC) up to ST (ESC \ or byte 156, or BEL after OSC) and bracketed pastes (ESC [ 200 ~ up to ESC [
// 201 ~) are skipped whole. A UTF-8 character is one key, its first byte. Pure: no allocation, no
// I/O.
DecodedKey DecodeKey(std::span<const std::uint8_t> buffer, bool input_paused,
                     DecoderState state = {}, std::span<const TerminalKey> terminal_keys = {});

// The scan code of Alt with a printable ASCII byte (0x20 to 0x7E) on a US keyboard, as DecodeKey
// gives it for Escape and that byte: Alt+Y 21, Alt+! as Alt+1 120, Alt+Space 57.
std::uint8_t AltScanCode(std::uint8_t printable);

// A capability of the user's terminal database entry as a key string for DecodeKey, given its
// name and value; nothing for one that cannot be told from typing: the mouse report's start, a
// single byte, a string that starts with a printable byte or is too long. Its key is the PC key
// of that name (a modified one as the key itself, as DecodeKey takes the common families), else
// the key that DecodeKey makes of exactly that string, else an unknown key.
std::optional<TerminalKey> MakeTerminalKey(std::string_view capability, std::string_view value);
