#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Turns the bytes a terminal sends for one keystroke into the key text of the PC keyboard: an
// ordinary key is one byte, an extended key is byte 0 followed by its scan code.
struct DecodedKey {
  enum class Status { kNeedMore, kKey };
  Status status;
  std::size_t consumed;  // bytes of the buffer that make up this key (0 when kNeedMore)
  std::uint8_t text[2];  // the key text
  std::size_t length;    // 1 or 2 (0 when kNeedMore)
};

// The scan code given to an escape sequence that is cut off, broken or not known. It names no
// key and is no letter, so such a sequence can never answer a question.
inline constexpr std::uint8_t UNKNOWN_KEY_CODE = 0xFF;

// No key sequence is this long. Once a sequence reaches this many bytes without ending it is
// taken as garbage, so a caller never needs a bigger buffer to get an answer.
inline constexpr std::size_t MAX_KEY_SEQUENCE = 16;

// Decodes the first key in buffer, which holds at least one byte. input_paused: no further byte
// arrived within about 50 ms, so what the buffer holds is all there is for now; only then is a
// lone or cut-off Escape sequence decided. Keys after the first are left for the next call.
//
// Besides the cursor, editing and function keys, Escape followed by a printable byte is
// Alt+that key: byte 0 and the key's scan code on a US layout, shifted symbols as their key
// (Alt+! is Alt+1, 120), Alt+Space 57. Escape followed by a control or non-ASCII byte is a lone
// Escape, and the byte is the next key. A legacy mouse report (ESC [ M, ESC [ t or ESC [ T
// without parameters) takes the raw bytes that follow it too, and is one unknown key. Pure: no
// allocation, no I/O, no state.
DecodedKey DecodeKey(std::span<const std::uint8_t> buffer, bool input_paused);
