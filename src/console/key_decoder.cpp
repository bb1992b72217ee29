#include "console/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint8_t ESC = 27;

// Scan codes of the PC's extended keys.
constexpr std::uint8_t BACK_TAB = 15;
constexpr std::uint8_t F1 = 59;  // F2 to F10 follow on
constexpr std::uint8_t F6 = 64;
constexpr std::uint8_t HOME = 71;
constexpr std::uint8_t UP = 72;
constexpr std::uint8_t PAGE_UP = 73;
constexpr std::uint8_t LEFT = 75;
constexpr std::uint8_t RIGHT = 77;
constexpr std::uint8_t END = 79;
constexpr std::uint8_t DOWN = 80;
constexpr std::uint8_t PAGE_DOWN = 81;
constexpr std::uint8_t INSERT = 82;
constexpr std::uint8_t DELETE = 83;
constexpr std::uint8_t F11 = 133;
constexpr std::uint8_t F12 = 134;

enum class Introducer { kCsi, kSs3 };

DecodedKey NeedMore() { return {DecodedKey::Status::kNeedMore, 0, {0, 0}, 0}; }
DecodedKey OneByte(std::uint8_t byte) { return {DecodedKey::Status::kKey, 1, {byte, 0}, 1}; }
DecodedKey Extended(std::uint8_t code, std::size_t consumed) {
  return {DecodedKey::Status::kKey, consumed, {0, code}, 2};
}
DecodedKey Unknown(std::size_t consumed) { return Extended(UNKNOWN_KEY_CODE, consumed); }

bool IsPrintable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

DecodedKey DecodeCsi(std::span<const std::uint8_t> buffer, bool input_paused);
DecodedKey DecodeSequence(std::span<const std::uint8_t> buffer, bool input_paused,
                          Introducer introducer);
std::uint8_t AltScanCode(std::uint8_t printable);

}  // namespace

DecodedKey DecodeKey(std::span<const std::uint8_t> buffer, bool input_paused) {
  if (buffer[0] != ESC) return OneByte(buffer[0]);
  if (buffer.size() == 1) return input_paused ? OneByte(ESC) : NeedMore();
  const std::uint8_t second = buffer[1];
  // "[" and "O" start a sequence when more follows; alone they are Alt+[ and Alt+O.
  if (second == '[' || second == 'O') {
    if (buffer.size() > 2) {
      return second == '[' ? DecodeCsi(buffer, input_paused)
                           : DecodeSequence(buffer, input_paused, Introducer::kSs3);
    }
    if (!input_paused) return NeedMore();
  }
  if (IsPrintable(second)) return Extended(AltScanCode(second), 2);
  // Escape and a control or non-ASCII byte are two keys typed one after the other.
  return OneByte(ESC);
}

namespace {

DecodedKey DecodeCsi(std::span<const std::uint8_t> buffer, bool input_paused) {
  if (buffer[2] != '[') return DecodeSequence(buffer, input_paused, Introducer::kCsi);
  // The Linux console's F1 to F5: ESC [ [ A to E, always exactly one byte after the "[[".
  if (buffer.size() == 3) return input_paused ? Unknown(3) : NeedMore();
  const std::uint8_t last = buffer[3];
  if (last >= 'A' && last <= 'E') return Extended(F1 + (last - 'A'), 4);
  return Unknown(IsPrintable(last) ? 4 : 3);
}

// An escape sequence after its two-byte introducer: parameter bytes, intermediate bytes, one
// final byte.
struct Sequence {
  enum class End { kFinal, kCutOff, kBroken };
  End end;
  std::size_t length;  // bytes that belong to it, the introducer and the final byte included
  std::span<const std::uint8_t> parameters;
  bool has_intermediates;
  std::uint8_t final_byte;
};

Sequence ScanSequence(std::span<const std::uint8_t> buffer, Introducer introducer);
std::size_t MouseReportBytes(std::uint8_t final_byte);
DecodedKey MouseReport(std::span<const std::uint8_t> buffer, bool input_paused, std::size_t length);
std::optional<unsigned> KeyNumber(std::span<const std::uint8_t> parameters);
std::uint8_t LetterKeyCode(std::uint8_t final_byte);
std::uint8_t NumberedKeyCode(unsigned number);

DecodedKey DecodeSequence(std::span<const std::uint8_t> buffer, bool input_paused,
                          Introducer introducer) {
  const Sequence sequence = ScanSequence(buffer, introducer);
  switch (sequence.end) {
    case Sequence::End::kBroken:
      return Unknown(sequence.length);
    case Sequence::End::kCutOff:
      if (input_paused || sequence.length >= MAX_KEY_SEQUENCE) return Unknown(sequence.length);
      return NeedMore();
    case Sequence::End::kFinal:
      break;
  }
  if (sequence.length > MAX_KEY_SEQUENCE || sequence.has_intermediates) {
    return Unknown(sequence.length);
  }
  if (introducer == Introducer::kCsi && sequence.parameters.empty()) {
    if (const std::size_t raw = MouseReportBytes(sequence.final_byte); raw > 0) {
      return MouseReport(buffer, input_paused, sequence.length + raw);
    }
  }
  const std::optional<unsigned> number = KeyNumber(sequence.parameters);
  if (!number) return Unknown(sequence.length);
  const std::uint8_t final_byte = sequence.final_byte;
  const bool numbered = introducer == Introducer::kCsi && (final_byte == '~' || final_byte == '$' ||
                                                           final_byte == '^' || final_byte == '@');
  std::uint8_t code = UNKNOWN_KEY_CODE;
  if (numbered) {
    code = NumberedKeyCode(*number);
  } else if (introducer == Introducer::kSs3 || *number <= 1) {
    // Any parameters of ESC O are modifiers; after ESC [ a letter key takes at most a 1.
    code = LetterKeyCode(final_byte);
  }
  return Extended(code, sequence.length);
}

bool IsParameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsNumber(std::span<const std::uint8_t> bytes) {
  return !bytes.empty() &&
         std::ranges::all_of(bytes, [](std::uint8_t b) { return b >= '0' && b <= '9'; });
}

// Stops at the first byte that cannot be part of the sequence, which is then left unread: it may
// be the Escape of the next key.
Sequence ScanSequence(std::span<const std::uint8_t> buffer, Introducer introducer) {
  std::size_t at = 2;
  while (at < buffer.size() && IsParameter(buffer[at])) ++at;
  const std::span<const std::uint8_t> parameters = buffer.subspan(2, at - 2);
  // The "$" that ends a shifted key's ESC [ n $ would otherwise be an intermediate byte.
  if (introducer == Introducer::kCsi && at < buffer.size() && buffer[at] == '$' &&
      IsNumber(parameters)) {
    return {Sequence::End::kFinal, at + 1, parameters, false, '$'};
  }
  const std::size_t intermediates_start = at;
  while (at < buffer.size() && IsIntermediate(buffer[at])) ++at;
  const bool has_intermediates = at > intermediates_start;
  if (at == buffer.size()) return {Sequence::End::kCutOff, at, parameters, has_intermediates, 0};
  if (!IsFinal(buffer[at])) return {Sequence::End::kBroken, at, parameters, has_intermediates, 0};
  return {Sequence::End::kFinal, at + 1, parameters, has_intermediates, buffer[at]};
}

// The legacy mouse reports end their sequence with raw bytes that may be any letter: the button
// and position of ESC [ M, the positions of the highlight reports ESC [ t and ESC [ T. Those
// bytes belong to the report, so none of them can be taken for a key.
std::size_t MouseReportBytes(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'M':
      return 3;  // button, column + 32, row + 32
    case 't':
      return 2;  // column, row
    case 'T':
      return 6;  // start, end and mouse positions
    default:
      return 0;
  }
}

// A report cut off is taken as far as it came once the input pauses.
DecodedKey MouseReport(std::span<const std::uint8_t> buffer, bool input_paused,
                       std::size_t length) {
  if (buffer.size() >= length) return Unknown(length);
  return input_paused ? Unknown(buffer.size()) : NeedMore();
}

// The key number n of "n" or "n;m", 0 when absent; m, the modifier, does not change the key.
// Nothing when the parameters have another shape (private markers, more fields).
std::optional<unsigned> KeyNumber(std::span<const std::uint8_t> parameters) {
  unsigned number = 0;
  int separators = 0;
  for (const std::uint8_t byte : parameters) {
    if (byte == ';') {
      if (++separators > 1) return std::nullopt;
    } else if (byte >= '0' && byte <= '9') {
      // Held below any overflow; no key number has more than two digits.
      if (separators == 0 && number < 1000) number = number * 10 + (byte - '0');
    } else {
      return std::nullopt;
    }
  }
  return number;
}

// Final letters of the cursor keys, Home/End and F1 to F4. The lower-case a to d are the
// shifted (after "[") or controlled (after "O") cursor keys of rxvt.
std::uint8_t LetterKeyCode(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a':
      return UP;
    case 'B':
    case 'b':
      return DOWN;
    case 'C':
    case 'c':
      return RIGHT;
    case 'D':
    case 'd':
      return LEFT;
    case 'H':
      return HOME;
    case 'F':
      return END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return F1 + (final_byte - 'P');
    case 'Z':
      return BACK_TAB;
    default:
      return UNKNOWN_KEY_CODE;
  }
}

// The n of ESC [ n ~ (or rxvt's $ ^ @ in place of ~).
std::uint8_t NumberedKeyCode(unsigned number) {
  switch (number) {
    case 1:
    case 7:
      return HOME;
    case 2:
      return INSERT;
    case 3:
      return DELETE;
    case 4:
    case 8:
      return END;
    case 5:
      return PAGE_UP;
    case 6:
      return PAGE_DOWN;
    case 23:
      return F11;
    case 24:
      return F12;
  }
  if (number >= 11 && number <= 15) return F1 + (number - 11);
  if (number >= 17 && number <= 21) return F6 + (number - 17);
  return UNKNOWN_KEY_CODE;
}

// The printable keys row by row as on a US keyboard, each row's Alt scan codes counting up from
// its first key; a shifted symbol gives the code of its key. The digit row uses the codes the
// PC gives with Alt (120 on), not its plain scan codes.
struct KeyboardRow {
  std::string_view keys;
  std::string_view shifted;
  std::uint8_t first_code;
};
constexpr KeyboardRow KEYBOARD_ROWS[] = {
    {"1234567890-=", "!@#$%^&*()_+", 120},
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
    {" ", " ", 57},
};

constexpr std::uint8_t FIRST_PRINTABLE = 0x20;
constexpr std::array<std::uint8_t, 0x7F - FIRST_PRINTABLE> ALT_SCAN_CODES = [] {
  std::array<std::uint8_t, 0x7F - FIRST_PRINTABLE> codes{};
  for (const KeyboardRow& row : KEYBOARD_ROWS) {
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      const auto code = static_cast<std::uint8_t>(row.first_code + i);
      codes[row.keys[i] - FIRST_PRINTABLE] = code;
      codes[row.shifted[i] - FIRST_PRINTABLE] = code;
    }
  }
  return codes;
}();
static_assert(std::ranges::none_of(ALT_SCAN_CODES, [](std::uint8_t code) { return code == 0; }),
              "every printable byte has an Alt scan code");

std::uint8_t AltScanCode(std::uint8_t printable) {
  return ALT_SCAN_CODES[printable - FIRST_PRINTABLE];
}

}  // namespace
