#include "console/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint8_t ESC = 27;
constexpr std::uint8_t BEL = 7;
constexpr std::uint8_t CAN = 24;
constexpr std::uint8_t SUB = 26;
// The 8-bit forms of the introducers and of the string terminator.
constexpr std::uint8_t SS2_8BIT = 0x8E;
constexpr std::uint8_t SS3_8BIT = 0x8F;
constexpr std::uint8_t DCS_8BIT = 0x90;
constexpr std::uint8_t SOS_8BIT = 0x98;
constexpr std::uint8_t CSI_8BIT = 0x9B;
constexpr std::uint8_t ST_8BIT = 0x9C;
constexpr std::uint8_t OSC_8BIT = 0x9D;
constexpr std::uint8_t PM_8BIT = 0x9E;
constexpr std::uint8_t APC_8BIT = 0x9F;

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

using Bytes = std::span<const std::uint8_t>;
using Mode = DecoderState::Mode;

enum class Introducer { kCsi, kSs2, kSs3, kDcs, kOsc, kSos, kPm, kApc };

constexpr DecoderState GROUND{};

// Any next byte may end a key, a sequence or a string, so by default one byte is read at a time.
DecodedKey NeedMore(bool pause_decides) {
  return {DecodedKey::Status::kNeedMore, 0, {0, 0}, 0, GROUND, pause_decides, 1};
}
DecodedKey NeedMoreWithin(DecoderState state, bool pause_decides, std::size_t may_read = 1) {
  return {DecodedKey::Status::kNeedMore, 0, {0, 0}, 0, state, pause_decides, may_read};
}
DecodedKey Skipped(std::size_t consumed, DecoderState next) {
  return {DecodedKey::Status::kSkipped, consumed, {0, 0}, 0, next, false, 0};
}
DecodedKey OneByte(std::uint8_t byte, std::size_t consumed = 1) {
  return {DecodedKey::Status::kKey, consumed, {byte, 0}, 1, GROUND, false, 0};
}
DecodedKey Extended(std::uint8_t code, std::size_t consumed) {
  return {DecodedKey::Status::kKey, consumed, {0, code}, 2, GROUND, false, 0};
}
DecodedKey Unknown(std::size_t consumed) { return Extended(UNKNOWN_KEY_CODE, consumed); }

bool IsPrintable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }
bool IsContinuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }
// The continuation bytes a UTF-8 lead byte announces; 0 for any other byte.
std::uint8_t Utf8Continuations(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 1;
  if (byte >= 0xE0 && byte <= 0xEF) return 2;
  if (byte >= 0xF0 && byte <= 0xF4) return 3;
  return 0;
}

std::optional<Introducer> SevenBitIntroducer(std::uint8_t second);
std::optional<Introducer> EightBitIntroducer(std::uint8_t byte);
struct TerminalKeyMatch {
  bool wait;           // the buffer may still grow into a longer key string
  std::size_t length;  // of the longest key string the buffer starts with; 0 for none
  std::uint8_t code;
};
TerminalKeyMatch MatchTerminalKey(Bytes buffer, std::span<const TerminalKey> terminal_keys);
DecodedKey DecodeGrammar(Bytes buffer, bool input_paused);
DecodedKey DecodeEscape(Bytes buffer, bool input_paused);
DecodedKey DecodeUtf8(Bytes buffer, bool input_paused);
DecodedKey DecodeIntroduced(Bytes buffer, std::size_t body, bool input_paused,
                            Introducer introducer);
DecodedKey ContinueString(Bytes buffer, std::size_t from, bool input_paused, DecoderState state);
DecodedKey ContinueSequence(Bytes buffer, std::size_t from, bool input_paused);
DecodedKey ContinuePaste(Bytes buffer, std::size_t from);

}  // namespace

DecodedKey DecodeKey(Bytes buffer, bool input_paused, DecoderState state,
                     std::span<const TerminalKey> terminal_keys) {
  switch (state.mode) {
    case Mode::kControlString:
    case Mode::kOsCommand:
      return ContinueString(buffer, 0, input_paused, state);
    case Mode::kSequence:
      return ContinueSequence(buffer, 0, input_paused);
    case Mode::kPaste:
      return ContinuePaste(buffer, 0);
    case Mode::kGround:
      break;
  }
  if (buffer.empty()) return NeedMore(false);
  const TerminalKeyMatch match = MatchTerminalKey(buffer, terminal_keys);
  if (match.wait && !input_paused) return NeedMore(true);
  const DecodedKey read = DecodeGrammar(buffer, input_paused);
  // The longest reading wins, and the terminal's key strings win a tie: a key string that also
  // starts a control string (ESC P is a key of some terminals) does not swallow a reply.
  if (match.length == 0 || read.status == DecodedKey::Status::kNeedMore ||
      read.consumed > match.length) {
    return read;
  }
  return Extended(match.code, match.length);
}

namespace {

DecodedKey DecodeGrammar(Bytes buffer, bool input_paused) {
  const std::uint8_t first = buffer[0];
  if (first == ESC) return DecodeEscape(buffer, input_paused);
  if (const auto introducer = EightBitIntroducer(first)) {
    if (buffer.size() == 1) return input_paused ? Unknown(1) : NeedMore(true);
    return DecodeIntroduced(buffer, 1, input_paused, *introducer);
  }
  if (Utf8Continuations(first) > 0) return DecodeUtf8(buffer, input_paused);
  return OneByte(first);
}

// Each introducer after Escape and as its 8-bit control.
struct IntroducerBytes {
  std::uint8_t after_escape;
  std::uint8_t eight_bit;
  Introducer introducer;
};
constexpr IntroducerBytes INTRODUCERS[] = {
    {'[', CSI_8BIT, Introducer::kCsi}, {'N', SS2_8BIT, Introducer::kSs2},
    {'O', SS3_8BIT, Introducer::kSs3}, {'P', DCS_8BIT, Introducer::kDcs},
    {']', OSC_8BIT, Introducer::kOsc}, {'X', SOS_8BIT, Introducer::kSos},
    {'^', PM_8BIT, Introducer::kPm},   {'_', APC_8BIT, Introducer::kApc},
};

std::optional<Introducer> SevenBitIntroducer(std::uint8_t second) {
  for (const IntroducerBytes& bytes : INTRODUCERS) {
    if (bytes.after_escape == second) return bytes.introducer;
  }
  return std::nullopt;
}

std::optional<Introducer> EightBitIntroducer(std::uint8_t byte) {
  for (const IntroducerBytes& bytes : INTRODUCERS) {
    if (bytes.eight_bit == byte) return bytes.introducer;
  }
  return std::nullopt;
}

bool KeyByteMatches(std::uint8_t pattern, std::uint8_t input) {
  return pattern == input || (pattern == 0x80 && input == 0);
}

// The longest key string that the buffer starts with, and whether the buffer could still grow
// into a longer one.
TerminalKeyMatch MatchTerminalKey(Bytes buffer, std::span<const TerminalKey> terminal_keys) {
  TerminalKeyMatch match{false, 0, UNKNOWN_KEY_CODE};
  for (const TerminalKey& key : terminal_keys) {
    const std::size_t compared = std::min<std::size_t>(key.length, buffer.size());
    if (!std::equal(key.bytes, key.bytes + compared, buffer.begin(), KeyByteMatches)) continue;
    if (key.length > buffer.size()) {
      match.wait = true;
    } else if (key.length > match.length) {
      match.length = key.length;
      match.code = key.code;
    }
  }
  return match;
}

DecodedKey DecodeEscape(Bytes buffer, bool input_paused) {
  if (buffer.size() == 1) return input_paused ? OneByte(ESC) : NeedMore(true);
  const std::uint8_t second = buffer[1];
  // An introducer starts something when more follows; alone it is Alt+that key.
  if (const auto introducer = SevenBitIntroducer(second)) {
    if (buffer.size() > 2) return DecodeIntroduced(buffer, 2, input_paused, *introducer);
    if (!input_paused) return NeedMore(true);
  }
  if (IsPrintable(second)) return Extended(AltScanCode(second), 2);
  // Escape and a control or non-ASCII byte are two keys typed one after the other.
  return OneByte(ESC);
}

// The continuation bytes of a 8-bit control's code range are also those of UTF-8: kept with
// their character, they can never start a control sequence or string.
DecodedKey DecodeUtf8(Bytes buffer, bool input_paused) {
  const std::size_t length = 1 + Utf8Continuations(buffer[0]);
  std::size_t at = 1;
  while (at < length && at < buffer.size() && IsContinuation(buffer[at])) ++at;
  if (at < length && at == buffer.size() && !input_paused) return NeedMore(true);
  return OneByte(buffer[0], at);
}

DecodedKey DecodeCsi(Bytes buffer, std::size_t body, bool input_paused);
DecodedKey DecodeSequence(Bytes buffer, std::size_t body, bool input_paused, Introducer introducer);

DecodedKey DecodeIntroduced(Bytes buffer, std::size_t body, bool input_paused,
                            Introducer introducer) {
  switch (introducer) {
    case Introducer::kCsi:
      return DecodeCsi(buffer, body, input_paused);
    case Introducer::kSs3:
      return DecodeSequence(buffer, body, input_paused, introducer);
    case Introducer::kSs2:
      // One graphic byte completes it; anything else breaks it and is the next key.
      return Unknown(IsPrintable(buffer[body]) ? body + 1 : body);
    case Introducer::kOsc:
      return ContinueString(buffer, body, input_paused, {Mode::kOsCommand, 0});
    case Introducer::kDcs:
    case Introducer::kSos:
    case Introducer::kPm:
    case Introducer::kApc:
      return ContinueString(buffer, body, input_paused, {Mode::kControlString, 0});
  }
  return Unknown(body);
}

// A control string's text, up to its terminator. An Escape that does not start ST ends the
// string too and is the start of what follows, as are CAN and SUB, which cancel it. A pause ends
// a string that is cut off: what the terminal sends comes at once, and a user who typed the
// introducer must not find every later key swallowed.
DecodedKey ContinueString(Bytes buffer, std::size_t from, bool input_paused, DecoderState state) {
  std::uint8_t utf8_due = state.utf8_due;
  for (std::size_t at = from; at < buffer.size(); ++at) {
    const std::uint8_t byte = buffer[at];
    if (utf8_due > 0 && IsContinuation(byte)) {
      --utf8_due;
      continue;
    }
    utf8_due = 0;
    if (byte == ST_8BIT || byte == CAN || byte == SUB) return Skipped(at + 1, GROUND);
    if (byte == BEL && state.mode == Mode::kOsCommand) return Skipped(at + 1, GROUND);
    if (byte == ESC) {
      if (at + 1 < buffer.size()) return Skipped(buffer[at + 1] == '\\' ? at + 2 : at, GROUND);
      if (input_paused) return Skipped(at, GROUND);
      // Whether a backslash follows decides: the Escape waits for the next call.
      if (at > 0) return Skipped(at, {state.mode, 0});
      return NeedMoreWithin(state, true);
    }
    utf8_due = Utf8Continuations(byte);
  }
  if (input_paused) return Skipped(buffer.size(), GROUND);
  if (buffer.size() > 0) return Skipped(buffer.size(), {state.mode, utf8_due});
  return NeedMoreWithin(state, true);
}

bool IsParameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// The rest of a control sequence that outgrew any key: one unknown key once it ends.
DecodedKey ContinueSequence(Bytes buffer, std::size_t from, bool input_paused) {
  for (std::size_t at = from; at < buffer.size(); ++at) {
    const std::uint8_t byte = buffer[at];
    if (IsParameter(byte) || IsIntermediate(byte)) continue;
    // A byte that has no place in a sequence breaks it, and is the next key.
    return Unknown(IsFinal(byte) ? at + 1 : at);
  }
  if (input_paused) return Unknown(buffer.size());
  if (buffer.size() > 0) return Skipped(buffer.size(), {Mode::kSequence, 0});
  return NeedMoreWithin({Mode::kSequence, 0}, true);
}

// Everything up to the end marker, in either form of its introducer. A paste does not end with a
// pause: a long one may arrive in parts, and none of it may count as keys. No marker can end
// sooner than the shortest one could, or than the rest of one begun: so many bytes are read at
// once, never one beyond the marker.
DecodedKey ContinuePaste(Bytes buffer, std::size_t from) {
  constexpr std::string_view kEnd = "[201~";
  constexpr DecoderState kInPaste{Mode::kPaste, 0};
  constexpr std::size_t kShortestEnd = kEnd.size();  // its 8-bit form: CSI and "201~"
  for (std::size_t at = from; at < buffer.size(); ++at) {
    if (buffer[at] != ESC && buffer[at] != CSI_8BIT) continue;
    const std::string_view marker = buffer[at] == ESC ? kEnd : kEnd.substr(1);
    const Bytes rest = buffer.subspan(at + 1);
    const std::size_t compared = std::min(rest.size(), marker.size());
    if (!std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(compared),
                    marker.begin())) {
      continue;
    }
    if (compared == marker.size()) return Skipped(at + 1 + marker.size(), GROUND);
    // The marker may be on its way: keep its start for the next call.
    return at > 0 ? Skipped(at, kInPaste)
                  : NeedMoreWithin(kInPaste, false, marker.size() - compared);
  }
  return buffer.size() > 0 ? Skipped(buffer.size(), kInPaste)
                           : NeedMoreWithin(kInPaste, false, kShortestEnd);
}

DecodedKey DecodeCsi(Bytes buffer, std::size_t body, bool input_paused) {
  if (buffer[body] != '[') return DecodeSequence(buffer, body, input_paused, Introducer::kCsi);
  // The Linux console's F1 to F5: ESC [ [ A to E, always exactly one byte after the "[[".
  if (buffer.size() == body + 1) return input_paused ? Unknown(body + 1) : NeedMore(true);
  const std::uint8_t last = buffer[body + 1];
  if (last >= 'A' && last <= 'E') return Extended(F1 + (last - 'A'), body + 2);
  return Unknown(IsPrintable(last) ? body + 2 : body + 1);
}

// An escape sequence after its introducer: parameter bytes, intermediate bytes, one final byte.
struct Sequence {
  enum class End { kFinal, kCutOff, kBroken };
  End end;
  std::size_t length;  // bytes that belong to it, the introducer and the final byte included
  Bytes parameters;
  bool has_intermediates;
  std::uint8_t final_byte;
};

Sequence ScanSequence(Bytes buffer, std::size_t body, Introducer introducer);
std::size_t MouseReportCharacters(std::uint8_t final_byte);
DecodedKey MouseReport(Bytes buffer, std::size_t from, bool input_paused, std::size_t characters,
                       bool utf8);
std::optional<unsigned> KeyNumber(Bytes parameters);
std::uint8_t LetterKeyCode(std::uint8_t final_byte);
std::uint8_t NumberedKeyCode(unsigned number);

bool Is(Bytes bytes, std::string_view text) {
  return std::equal(bytes.begin(), bytes.end(), text.begin(), text.end());
}

DecodedKey DecodeSequence(Bytes buffer, std::size_t body, bool input_paused,
                          Introducer introducer) {
  const Sequence sequence = ScanSequence(buffer, body, introducer);
  switch (sequence.end) {
    case Sequence::End::kBroken:
      return Unknown(sequence.length);
    case Sequence::End::kCutOff:
      if (input_paused) return Unknown(sequence.length);
      // As long as any key could be and still going: no key, so it need not be kept.
      if (sequence.length >= MAX_KEY_SEQUENCE) return ContinueSequence(buffer, body, false);
      return NeedMore(true);
    case Sequence::End::kFinal:
      break;
  }
  const bool csi = introducer == Introducer::kCsi;
  if (csi && !sequence.has_intermediates && sequence.final_byte == '~' &&
      Is(sequence.parameters, "200")) {
    return ContinuePaste(buffer, sequence.length);
  }
  if (sequence.length > MAX_KEY_SEQUENCE || sequence.has_intermediates) {
    return Unknown(sequence.length);
  }
  if (csi && sequence.parameters.empty()) {
    if (const std::size_t raw = MouseReportCharacters(sequence.final_byte); raw > 0) {
      return MouseReport(buffer, sequence.length, input_paused, raw, sequence.final_byte == 'M');
    }
  }
  const std::optional<unsigned> number = KeyNumber(sequence.parameters);
  if (!number) return Unknown(sequence.length);
  const std::uint8_t final_byte = sequence.final_byte;
  const bool numbered =
      csi && (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@');
  std::uint8_t code = UNKNOWN_KEY_CODE;
  if (numbered) {
    code = NumberedKeyCode(*number);
  } else if (!csi || *number <= 1) {
    // Any parameters of SS3 are modifiers; after CSI a letter key takes at most a 1.
    code = LetterKeyCode(final_byte);
  }
  return Extended(code, sequence.length);
}

bool IsNumber(Bytes bytes) {
  return !bytes.empty() &&
         std::ranges::all_of(bytes, [](std::uint8_t b) { return b >= '0' && b <= '9'; });
}

// Stops at the first byte that cannot be part of the sequence, which is then left unread: it may
// be the Escape of the next key. Parameter bytes after intermediate ones make a sequence that no
// terminal defines; it still runs to its final byte.
Sequence ScanSequence(Bytes buffer, std::size_t body, Introducer introducer) {
  std::size_t at = body;
  while (at < buffer.size() && IsParameter(buffer[at])) ++at;
  const Bytes parameters = buffer.subspan(body, at - body);
  // The "$" that ends a shifted key's ESC [ n $ would otherwise be an intermediate byte.
  if (introducer == Introducer::kCsi && at < buffer.size() && buffer[at] == '$' &&
      IsNumber(parameters)) {
    return {Sequence::End::kFinal, at + 1, parameters, false, '$'};
  }
  const std::size_t intermediates_start = at;
  while (at < buffer.size() && (IsIntermediate(buffer[at]) || IsParameter(buffer[at]))) ++at;
  const bool has_intermediates = at > intermediates_start;
  if (at == buffer.size()) return {Sequence::End::kCutOff, at, parameters, has_intermediates, 0};
  if (!IsFinal(buffer[at])) return {Sequence::End::kBroken, at, parameters, has_intermediates, 0};
  return {Sequence::End::kFinal, at + 1, parameters, has_intermediates, buffer[at]};
}

// The legacy mouse reports end their sequence with raw characters that may be any letter: the
// button and position of ESC [ M, the positions of the highlight reports ESC [ t and ESC [ T.
// Those characters belong to the report, so none of them can be taken for a key.
std::size_t MouseReportCharacters(std::uint8_t final_byte) {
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

// In the UTF-8 form of ESC [ M a value beyond 95 takes two bytes. A report cut off is taken as
// far as it came once the input pauses.
DecodedKey MouseReport(Bytes buffer, std::size_t from, bool input_paused, std::size_t characters,
                       bool utf8) {
  std::size_t at = from;
  for (std::size_t taken = 0; taken < characters; ++taken) {
    if (at == buffer.size()) return input_paused ? Unknown(at) : NeedMore(true);
    const bool two_bytes = utf8 && Utf8Continuations(buffer[at]) == 1;
    ++at;
    if (!two_bytes) continue;
    if (at == buffer.size()) return input_paused ? Unknown(at) : NeedMore(true);
    if (IsContinuation(buffer[at])) ++at;
  }
  return Unknown(at);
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

}  // namespace

std::uint8_t AltScanCode(std::uint8_t printable) {
  return ALT_SCAN_CODES[printable - FIRST_PRINTABLE];
}

namespace {

// The PC keys that a terminal database names, the modified forms of the cursor and editing keys
// with or without a modifier digit (kUP5: Ctrl+Up).
struct NamedKey {
  std::string_view capability;
  std::uint8_t code;
  bool modified_family;
};
constexpr NamedKey NAMED_KEYS[] = {
    {"kcuu1", UP, false},      {"kcud1", DOWN, false},    {"kcub1", LEFT, false},
    {"kcuf1", RIGHT, false},   {"khome", HOME, false},    {"kend", END, false},
    {"kpp", PAGE_UP, false},   {"knp", PAGE_DOWN, false}, {"kich1", INSERT, false},
    {"kdch1", DELETE, false},  {"kcbt", BACK_TAB, false}, {"kf1", F1, false},
    {"kf2", F1 + 1, false},    {"kf3", F1 + 2, false},    {"kf4", F1 + 3, false},
    {"kf5", F1 + 4, false},    {"kf6", F6, false},        {"kf7", F6 + 1, false},
    {"kf8", F6 + 2, false},    {"kf9", F6 + 3, false},    {"kf10", F6 + 4, false},
    {"kf11", F11, false},      {"kf12", F12, false},      {"kUP", UP, true},
    {"kDN", DOWN, true},       {"kLFT", LEFT, true},      {"kRIT", RIGHT, true},
    {"kHOM", HOME, true},      {"kEND", END, true},       {"kPRV", PAGE_UP, true},
    {"kNXT", PAGE_DOWN, true}, {"kIC", INSERT, true},     {"kDC", DELETE, true},
};

std::optional<std::uint8_t> NamedKeyCode(std::string_view capability) {
  for (const NamedKey& key : NAMED_KEYS) {
    if (capability == key.capability) return key.code;
    if (key.modified_family && capability.size() == key.capability.size() + 1 &&
        capability.starts_with(key.capability) && capability.back() >= '2' &&
        capability.back() <= '9') {
      return key.code;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<TerminalKey> MakeTerminalKey(std::string_view capability, std::string_view value) {
  // The mouse report's start is followed by raw bytes, which DecodeKey's own reading takes.
  if (capability == "kmous") return std::nullopt;
  if (value.size() < 2 || value.size() > MAX_TERMINAL_KEY) return std::nullopt;
  const auto first = static_cast<std::uint8_t>(value[0]);
  if (IsPrintable(first)) return std::nullopt;
  TerminalKey key{};
  std::uint8_t sent[MAX_TERMINAL_KEY] = {};
  for (std::size_t i = 0; i < value.size(); ++i) {
    key.bytes[i] = static_cast<std::uint8_t>(value[i]);
    sent[i] = key.bytes[i] == 0x80 ? 0 : key.bytes[i];
  }
  key.length = static_cast<std::uint8_t>(value.size());
  if (const auto code = NamedKeyCode(capability)) {
    key.code = *code;
    return key;
  }
  const DecodedKey decoded = DecodeKey({sent, value.size()}, true);
  const bool whole_extended_key = decoded.status == DecodedKey::Status::kKey &&
                                  decoded.consumed == value.size() && decoded.length == 2;
  key.code = whole_extended_key ? decoded.text[1] : UNKNOWN_KEY_CODE;
  return key;
}
