#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/key_stream.h"

namespace {

constexpr bool PAUSED = true;
constexpr bool NOT_PAUSED = false;

// Decodes from a copy of exactly the buffer's size, so that a sanitizer build sees any read past
// it.
DecodedKey Decode(std::string_view bytes, bool input_paused, DecoderState state = {},
                  std::span<const TerminalKey> terminal_keys = {}) {
  const std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
  return DecodeKey(buffer, input_paused, state, terminal_keys);
}

constexpr DecoderState GROUND{};
constexpr DecoderState IN_SEQUENCE{DecoderState::Mode::kSequence, 0};
constexpr DecoderState IN_STRING{DecoderState::Mode::kControlString, 0};
constexpr DecoderState IN_PASTE{DecoderState::Mode::kPaste, 0};

struct Expected {
  DecodedKey::Status status;
  std::size_t consumed;
  std::string text;
  DecoderState next = GROUND;
};

Expected NeedMore(DecoderState within = GROUND) {
  return {DecodedKey::Status::kNeedMore, 0, "", within};
}
Expected Plain(char byte, std::size_t consumed = 1) {
  return {DecodedKey::Status::kKey, consumed, std::string(1, byte)};
}
Expected Extended(int code, std::size_t consumed) {
  return {DecodedKey::Status::kKey, consumed, std::string{'\0', static_cast<char>(code)}};
}
Expected Unknown(std::size_t consumed) { return Extended(UNKNOWN_KEY_CODE, consumed); }
Expected Skipped(std::size_t consumed, DecoderState next) {
  return {DecodedKey::Status::kSkipped, consumed, "", next};
}

struct Case {
  std::string bytes;
  bool input_paused;
  Expected expected;
  DecoderState state = GROUND;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Ordinary bytes, whatever follows them.
      {"y", NOT_PAUSED, Plain('y')},
      {"\x03", NOT_PAUSED, Plain('\x03')},
      {"\r\n", NOT_PAUSED, Plain('\r')},
      // A UTF-8 character is one key, its first byte; a lead byte alone waits for the pause.
      {"\xc3\xa9y", NOT_PAUSED, Plain('\xc3', 2)},
      {"\xe2\x82\xac", NOT_PAUSED, Plain('\xe2', 3)},
      {"\xe9", NOT_PAUSED, NeedMore()},
      {"\xe9", PAUSED, Plain('\xe9')},
      {"\xe9y", NOT_PAUSED, Plain('\xe9')},
      {"\xc3\x9by", NOT_PAUSED, Plain('\xc3', 2)},
      {"\xff", NOT_PAUSED, Plain('\xff')},
      {"\x85", NOT_PAUSED, Plain('\x85')},
      {std::string(1, '\0'), NOT_PAUSED, Plain('\0')},
      {"y\033[A", NOT_PAUSED, Plain('y')},
      // A lone Escape waits for the pause.
      {"\033", NOT_PAUSED, NeedMore()},
      {"\033", PAUSED, Plain('\033')},
      // Escape then a control or non-ASCII byte: two keys.
      {"\033\033[A", NOT_PAUSED, Plain('\033')},
      {"\033\r", NOT_PAUSED, Plain('\033')},
      {"\033\x7f", NOT_PAUSED, Plain('\033')},
      {"\033\xe9", NOT_PAUSED, Plain('\033')},
      // xterm SS3: F1-F4, and the cursor keys in application mode.
      {"\033OP", NOT_PAUSED, Extended(59, 3)},
      {"\033OQ", NOT_PAUSED, Extended(60, 3)},
      {"\033OR", NOT_PAUSED, Extended(61, 3)},
      {"\033OS", NOT_PAUSED, Extended(62, 3)},
      {"\033OA", NOT_PAUSED, Extended(72, 3)},
      {"\033OB", NOT_PAUSED, Extended(80, 3)},
      {"\033OC", NOT_PAUSED, Extended(77, 3)},
      {"\033OD", NOT_PAUSED, Extended(75, 3)},
      {"\033OH", NOT_PAUSED, Extended(71, 3)},
      {"\033OF", NOT_PAUSED, Extended(79, 3)},
      // xterm CSI.
      {"\033[A", NOT_PAUSED, Extended(72, 3)},
      {"\033[B", NOT_PAUSED, Extended(80, 3)},
      {"\033[C", NOT_PAUSED, Extended(77, 3)},
      {"\033[D", NOT_PAUSED, Extended(75, 3)},
      {"\033[H", NOT_PAUSED, Extended(71, 3)},
      {"\033[F", NOT_PAUSED, Extended(79, 3)},
      {"\033[1~", NOT_PAUSED, Extended(71, 4)},
      {"\033[2~", NOT_PAUSED, Extended(82, 4)},
      {"\033[3~", NOT_PAUSED, Extended(83, 4)},
      {"\033[4~", NOT_PAUSED, Extended(79, 4)},
      {"\033[5~", NOT_PAUSED, Extended(73, 4)},
      {"\033[6~", NOT_PAUSED, Extended(81, 4)},
      {"\033[15~", NOT_PAUSED, Extended(63, 5)},
      {"\033[17~", NOT_PAUSED, Extended(64, 5)},
      {"\033[18~", NOT_PAUSED, Extended(65, 5)},
      {"\033[19~", NOT_PAUSED, Extended(66, 5)},
      {"\033[20~", NOT_PAUSED, Extended(67, 5)},
      {"\033[21~", NOT_PAUSED, Extended(68, 5)},
      {"\033[23~", NOT_PAUSED, Extended(133, 5)},
      {"\033[24~", NOT_PAUSED, Extended(134, 5)},
      // Modifiers give the same key.
      {"\033[1;5A", NOT_PAUSED, Extended(72, 6)},
      {"\033[1;2P", NOT_PAUSED, Extended(59, 6)},
      {"\033[1;3F", NOT_PAUSED, Extended(79, 6)},
      {"\033[1;16D", NOT_PAUSED, Extended(75, 7)},
      {"\033[3;5~", NOT_PAUSED, Extended(83, 6)},
      {"\033[24;8~", NOT_PAUSED, Extended(134, 7)},
      {"\033O5S", NOT_PAUSED, Extended(62, 4)},
      // Linux console.
      {"\033[[A", NOT_PAUSED, Extended(59, 4)},
      {"\033[[B", NOT_PAUSED, Extended(60, 4)},
      {"\033[[C", NOT_PAUSED, Extended(61, 4)},
      {"\033[[D", NOT_PAUSED, Extended(62, 4)},
      {"\033[[E", NOT_PAUSED, Extended(63, 4)},
      // rxvt, with its shifted ($), controlled (^) and both (@) forms.
      {"\033[11~", NOT_PAUSED, Extended(59, 5)},
      {"\033[12~", NOT_PAUSED, Extended(60, 5)},
      {"\033[13~", NOT_PAUSED, Extended(61, 5)},
      {"\033[14~", NOT_PAUSED, Extended(62, 5)},
      {"\033[7~", NOT_PAUSED, Extended(71, 4)},
      {"\033[8~", NOT_PAUSED, Extended(79, 4)},
      {"\033[2$", NOT_PAUSED, Extended(82, 4)},
      {"\033[7$y", NOT_PAUSED, Extended(71, 4)},
      {"\033[3^", NOT_PAUSED, Extended(83, 4)},
      {"\033[24@", NOT_PAUSED, Extended(134, 5)},
      {"\033[a", NOT_PAUSED, Extended(72, 3)},
      {"\033Od", NOT_PAUSED, Extended(75, 3)},
      // Alt+key, either case; shifted symbols as their key.
      {"\033n", NOT_PAUSED, Extended(49, 2)},
      {"\033N", PAUSED, Extended(49, 2)},
      {"\033y", NOT_PAUSED, Extended(21, 2)},
      {"\033Y", NOT_PAUSED, Extended(21, 2)},
      {"\033q", NOT_PAUSED, Extended(16, 2)},
      {"\033p", NOT_PAUSED, Extended(25, 2)},
      {"\033a", NOT_PAUSED, Extended(30, 2)},
      {"\033L", NOT_PAUSED, Extended(38, 2)},
      {"\033z", NOT_PAUSED, Extended(44, 2)},
      {"\033M", NOT_PAUSED, Extended(50, 2)},
      {"\0331", NOT_PAUSED, Extended(120, 2)},
      {"\0330", NOT_PAUSED, Extended(129, 2)},
      {"\033=", NOT_PAUSED, Extended(131, 2)},
      {"\033!", NOT_PAUSED, Extended(120, 2)},
      {"\033?", NOT_PAUSED, Extended(53, 2)},
      {"\033`", NOT_PAUSED, Extended(41, 2)},
      {"\033 ", NOT_PAUSED, Extended(57, 2)},
      {"\033nY", NOT_PAUSED, Extended(49, 2)},
      // The introducers alone are Alt keys, but only once nothing more comes.
      {"\033[", NOT_PAUSED, NeedMore()},
      {"\033[", PAUSED, Extended(26, 2)},
      {"\033O", NOT_PAUSED, NeedMore()},
      {"\033O", PAUSED, Extended(24, 2)},
      {"\033N", NOT_PAUSED, NeedMore()},
      {"\033P", NOT_PAUSED, NeedMore()},
      {"\033P", PAUSED, Extended(25, 2)},
      {"\033]", PAUSED, Extended(27, 2)},
      {"\033_", PAUSED, Extended(130, 2)},
      // The 8-bit introducers: CSI, SS2, SS3, and alone an unknown key.
      {"\x9b"
       "A",
       NOT_PAUSED, Extended(72, 2)},
      {"\x9b[A", NOT_PAUSED, Extended(59, 3)},
      {"\x9b"
       "15;2~",
       NOT_PAUSED, Extended(63, 6)},
      {"\x8fP", NOT_PAUSED, Extended(59, 2)},
      {"\x8e"
       "y",
       NOT_PAUSED, Unknown(2)},
      {"\x9b", NOT_PAUSED, NeedMore()},
      {"\x9b", PAUSED, Unknown(1)},
      {"\x90", PAUSED, Unknown(1)},
      // SS2 takes one graphic byte.
      {"\033Ny", NOT_PAUSED, Unknown(3)},
      {"\033N\r", NOT_PAUSED, Unknown(2)},
      // Cut off: wait, then take the part as one unknown key.
      {"\033[1;5", NOT_PAUSED, NeedMore()},
      {"\033[1;5", PAUSED, Unknown(5)},
      {"\033[2", PAUSED, Unknown(3)},
      {"\033[[", NOT_PAUSED, NeedMore()},
      {"\033[[", PAUSED, Unknown(3)},
      {"\033O1;", NOT_PAUSED, NeedMore()},
      {"\033O1;", PAUSED, Unknown(4)},
      {"\033[2;5$", NOT_PAUSED, NeedMore()},
      // Complete but not known: one unknown key, even where the final byte is a letter.
      {"\033[2y", NOT_PAUSED, Unknown(4)},
      {"\033[5n", NOT_PAUSED, Unknown(4)},
      {"\033[E", NOT_PAUSED, Unknown(3)},
      {"\033[2A", NOT_PAUSED, Unknown(4)},
      {"\033[16~", NOT_PAUSED, Unknown(5)},
      {"\033[22~", NOT_PAUSED, Unknown(5)},
      {"\033[99~", NOT_PAUSED, Unknown(5)},
      {"\033[~", NOT_PAUSED, Unknown(3)},
      {"\033[?1;2c", NOT_PAUSED, Unknown(7)},
      {"\033[1;2;3~", NOT_PAUSED, Unknown(8)},
      {"\033[ y", NOT_PAUSED, Unknown(4)},
      {"\033[2;5$y", NOT_PAUSED, Unknown(7)},
      {"\033Oy", NOT_PAUSED, Unknown(3)},
      {"\033[[Y", NOT_PAUSED, Unknown(4)},
      // Broken by a byte that has no place in a sequence: that byte is left for the next key.
      {"\033[1;5\033[A", NOT_PAUSED, Unknown(5)},
      {"\033[1\x01n", NOT_PAUSED, Unknown(3)},
      {"\033[\xe9", NOT_PAUSED, Unknown(2)},
      {"\033O\x7f", NOT_PAUSED, Unknown(2)},
      {"\033[[\033", NOT_PAUSED, Unknown(3)},
      // Runaway: no waiting once it is as long as any key could be; all of it is taken.
      {"\033[" + std::string(MAX_KEY_SEQUENCE - 3, '1'), NOT_PAUSED, NeedMore()},
      {"\033[" + std::string(MAX_KEY_SEQUENCE - 2, '1'), NOT_PAUSED,
       Skipped(MAX_KEY_SEQUENCE, IN_SEQUENCE)},
      {"\033[" + std::string(40, '1'), NOT_PAUSED, Skipped(42, IN_SEQUENCE)},
      {"\033[" + std::string(40, '1'), PAUSED, Unknown(42)},
      {"\033[" + std::string(40, ';') + "n", NOT_PAUSED, Unknown(43)},
      {"\033[" + std::string(20, '0') + "1~", NOT_PAUSED, Unknown(24)},
      // Its rest, in a later buffer: one unknown key at the final byte, or where it breaks.
      {"1;2yn", NOT_PAUSED, Unknown(4), IN_SEQUENCE},
      {"1;2", NOT_PAUSED, Skipped(3, IN_SEQUENCE), IN_SEQUENCE},
      {"1;2", PAUSED, Unknown(3), IN_SEQUENCE},
      {"", NOT_PAUSED, NeedMore(IN_SEQUENCE), IN_SEQUENCE},
      {"12\033[A", NOT_PAUSED, Unknown(2), IN_SEQUENCE},
      // Parameter bytes after intermediate ones still run to the final byte.
      {"\033[1 2yn", NOT_PAUSED, Unknown(6)},
      // Legacy mouse reports: ESC [ M, then button, column + 32, row + 32 as raw bytes (here a
      // click in column 57, whose byte is Y); the highlight reports ESC [ t with two and ESC [ T
      // with six raw bytes. Whole, or cut off at the pause, each is one key.
      {"\033[M Y!", NOT_PAUSED, Unknown(6)},
      {"\033[M Y!n", NOT_PAUSED, Unknown(6)},
      {"\033[M\xff\033[", NOT_PAUSED, Unknown(6)},
      {"\033[M", NOT_PAUSED, NeedMore()},
      {"\033[M Y", NOT_PAUSED, NeedMore()},
      {"\033[M Y", PAUSED, Unknown(5)},
      {"\033[M", PAUSED, Unknown(3)},
      {"\033[tYn", NOT_PAUSED, Unknown(5)},
      {"\033[tY", NOT_PAUSED, NeedMore()},
      {"\033[tY", PAUSED, Unknown(4)},
      {"\033[TyYnN!!", NOT_PAUSED, Unknown(9)},
      {"\033[TyYnN!!y", NOT_PAUSED, Unknown(9)},
      {"\033[TyYnN!", NOT_PAUSED, NeedMore()},
      {"\033[TyYnN!", PAUSED, Unknown(8)},
      // With parameters the same finals end an ordinary sequence.
      {"\033[2Ty", NOT_PAUSED, Unknown(4)},
      {"\033[1MY", NOT_PAUSED, Unknown(4)},
      {"\033[<0;57;10MY", NOT_PAUSED, Unknown(11)},
      // The UTF-8 form: a value beyond 95 in two bytes.
      {"\033[M \xc3\x99\xc2\xa0y", NOT_PAUSED, Unknown(8)},
      {"\033[M\xc2\x80yzn", NOT_PAUSED, Unknown(7)},
      {"\033[M \xc3", NOT_PAUSED, NeedMore()},
      {"\033[M \xc3", PAUSED, Unknown(5)},
      // Control strings: skipped up to their terminator; an Escape that starts no ST ends them
      // and is left; a pause ends one cut off.
      {"\033P>|name(1.0)\033\\y", NOT_PAUSED, Skipped(15, GROUND)},
      {"\033]0;yes\ay", NOT_PAUSED, Skipped(8, GROUND)},
      {"\033_y\x9cn", NOT_PAUSED, Skipped(4, GROUND)},
      {"\033Py\033[A", NOT_PAUSED, Skipped(3, GROUND)},
      {"\033Pyy", NOT_PAUSED, Skipped(4, IN_STRING)},
      {"\033Pyy", PAUSED, Skipped(4, GROUND)},
      {"\033Pyy\033", NOT_PAUSED, Skipped(4, IN_STRING)},
      {"\033", NOT_PAUSED, NeedMore(IN_STRING), IN_STRING},
      {"\033", PAUSED, Skipped(0, GROUND), IN_STRING},
      {"\\y", NOT_PAUSED, Skipped(2, IN_STRING), IN_STRING},
      {"\033\\y", NOT_PAUSED, Skipped(2, GROUND), IN_STRING},
      {"y\ay", NOT_PAUSED, Skipped(3, IN_STRING), IN_STRING},
      {"\xc5\x9cy",
       NOT_PAUSED,
       Skipped(3, {DecoderState::Mode::kOsCommand, 0}),
       {DecoderState::Mode::kOsCommand, 0}},
      {"\x9cy",
       NOT_PAUSED,
       Skipped(2, {DecoderState::Mode::kOsCommand, 0}),
       {DecoderState::Mode::kOsCommand, 1}},
      // Bracketed paste: everything up to the end marker, whatever pauses come.
      {"\033[200~y\033[201~n", NOT_PAUSED, Skipped(13, GROUND)},
      {"\033[200~y", NOT_PAUSED, Skipped(7, IN_PASTE)},
      {"\033[200~y", PAUSED, Skipped(7, IN_PASTE)},
      {"y\033[20", PAUSED, Skipped(1, IN_PASTE), IN_PASTE},
      {"\033[20", PAUSED, NeedMore(IN_PASTE), IN_PASTE},
      {"\x9b"
       "201~n",
       NOT_PAUSED, Skipped(5, GROUND), IN_PASTE},
      {"\033[200~", NOT_PAUSED, Skipped(6, IN_PASTE), IN_PASTE},
      // Only the first key is taken.
      {"\033[Ay", NOT_PAUSED, Extended(72, 3)},
      {"\033OPn", NOT_PAUSED, Extended(59, 3)},
      {"\033[[AN", NOT_PAUSED, Extended(59, 4)},
      {"\033[2$\033", NOT_PAUSED, Extended(82, 4)},
  };
  return cases;
}

// Each case decoded from its state, with the terminal's own key strings when given.
void ExpectEachCase(std::span<const Case> cases, std::span<const TerminalKey> terminal_keys = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.input_paused ? " paused" : ""));
    const DecodedKey key = Decode(c.bytes, c.input_paused, c.state, terminal_keys);
    EXPECT_EQ(key.status, c.expected.status);
    EXPECT_EQ(key.consumed, c.expected.consumed);
    EXPECT_EQ(TextOf(key), c.expected.text);
    EXPECT_TRUE(key.next == c.expected.next) << "another state after it";
  }
}

TEST(DecodeKey, DecodesEachCaseOfTheTable) { ExpectEachCase(Cases()); }

// The caller's loop: decode while keys are complete, then once more after the pause.
TEST(DecodeKey, TakesTypeAheadKeyByKey) {
  const std::string typed = "\033[A\033[1;5Dy\033n\033OP\r\033";
  const std::vector<std::string> keys = {
      {'\0', 72}, {'\0', 75}, "y", {'\0', 49}, {'\0', 59}, "\r", "\033",
  };
  std::vector<std::string> decoded;
  std::string_view rest = typed;
  while (!rest.empty()) {
    DecodedKey key = Decode(rest, NOT_PAUSED);
    if (key.status == DecodedKey::Status::kNeedMore) key = Decode(rest, PAUSED);
    ASSERT_EQ(key.status, DecodedKey::Status::kKey);
    ASSERT_GE(key.consumed, 1u);
    ASSERT_LE(key.consumed, rest.size());
    decoded.push_back(TextOf(key));
    rest.remove_prefix(key.consumed);
  }
  EXPECT_EQ(decoded, keys);
}

bool SameKey(const DecodedKey& a, const DecodedKey& b) {
  return a.status == b.status && a.consumed == b.consumed && TextOf(a) == TextOf(b);
}

// What is wrong with the answers for buffer, which starts with Escape; empty when nothing is.
// shorter_live: the answer without a pause for buffer less its last byte.
std::string Violation(std::string_view buffer, const DecodedKey* shorter_live) {
  const DecodedKey paused = Decode(buffer, PAUSED);
  const DecodedKey live = Decode(buffer, NOT_PAUSED);
  if (paused.consumed < 1 || paused.consumed > buffer.size()) return "consumed out of range";
  if (live.consumed > buffer.size()) return "consumed out of range";
  if (paused.status == DecodedKey::Status::kSkipped) {
    // A control string that the pause ended; nothing shorter than a paste is left open.
    if (!(paused.next == GROUND)) return "still inside something after the pause";
  } else if (paused.status != DecodedKey::Status::kKey) {
    return "undecided after the pause";
  } else if (paused.length == 1) {
    const char byte = static_cast<char>(paused.text[0]);
    if (byte == 'y' || byte == 'Y' || byte == 'n' || byte == 'N') return "an answer key";
    if (byte != '\033' || paused.consumed != 1) return "a one-byte key that is not the Escape";
  } else if (paused.length != 2 || paused.text[0] != 0) {
    return "an extended key not led by byte 0";
  }
  if (live.status == DecodedKey::Status::kNeedMore) {
    if (live.consumed != 0 || live.length != 0) return "kNeedMore with a key";
    if (!live.pause_decides) return "a wait that no pause ends";
  } else if (live.status == DecodedKey::Status::kKey && !SameKey(live, paused)) {
    return "a key decided before the pause changes with it";
  }
  if (shorter_live && shorter_live->status == DecodedKey::Status::kKey &&
      !SameKey(live, *shorter_live)) {
    return "a key already complete changes with the byte after it";
  }
  return "";
}

// Bytes that start, continue, end or break a sequence, every letter, and a few others.
std::string InterestingBytes() {
  std::string interesting = "[O0123456789;:?~$^@ !";
  for (char c = 'A'; c <= 'Z'; ++c) interesting += {c, static_cast<char>(c - 'A' + 'a')};
  interesting += {'\x7f', '\x9b', '\033', '\0', '\x01', '\r', '\xe9', '\xff'};
  return interesting;
}

TEST(DecodeKey, NoEscapeSequenceGivesAnAnswerKeyOrOverruns) {
  const std::string interesting = InterestingBytes();

  int failures = 0;
  auto check = [&](const std::string& buffer, const DecodedKey* shorter_live) {
    const std::string violation = Violation(buffer, shorter_live);
    if (!violation.empty() && ++failures <= 10) {
      ADD_FAILURE() << testing::PrintToString(buffer) << ": " << violation;
    }
  };
  const std::string escape = "\033";
  check(escape, nullptr);
  const DecodedKey escape_live = Decode(escape, NOT_PAUSED);
  for (const char a : interesting) {
    const std::string one = escape + a;
    check(one, &escape_live);
    const DecodedKey one_live = Decode(one, NOT_PAUSED);
    for (const char b : interesting) {
      const std::string two = one + b;
      check(two, &one_live);
      const DecodedKey two_live = Decode(two, NOT_PAUSED);
      for (const char c : interesting) check(two + c, &two_live);
    }
  }
  EXPECT_EQ(failures, 0);
}

std::vector<std::string> KeysOf(std::string_view buffer) {
  return KeysFromBursts({std::string(buffer)}, WHOLE, 4096);
}

// Up to three arbitrary raw bytes of a mouse report, at its start (the report cut off there)
// and at its end (the report complete), are all one unknown key, never an answer. One test per
// report, so that the sweeps run side by side.
struct MouseReport {
  const char* introducer;
  std::size_t raw_bytes;
};

class RawMouseBytes : public testing::TestWithParam<MouseReport> {};

TEST_P(RawMouseBytes, NeverBecomeKeys) {
  const MouseReport report = GetParam();
  const std::string introducer = report.introducer;
  const std::string interesting = InterestingBytes();
  const std::vector<std::string> one_unknown = {{'\0', static_cast<char>(UNKNOWN_KEY_CODE)}};

  int failures = 0;
  auto check = [&](const std::string& buffer) {
    const std::vector<std::string> keys = KeysOf(buffer);
    if (keys != one_unknown && ++failures <= 10) {
      ADD_FAILURE() << testing::PrintToString(buffer) << " gave " << testing::PrintToString(keys);
    }
  };
  // Every tail of up to three bytes, one length after the other.
  std::vector<std::string> tails = {""};
  std::size_t shorter_start = 0;
  for (std::size_t length = 1; length <= std::min<std::size_t>(3, report.raw_bytes); ++length) {
    const std::size_t shorter_end = tails.size();
    for (std::size_t i = shorter_start; i < shorter_end; ++i) {
      for (const char byte : interesting) tails.push_back(tails[i] + byte);
    }
    shorter_start = shorter_end;
  }
  for (const std::string& tail : tails) {
    check(introducer + tail);
    // A tail as long as the report's raw bytes already completed it above.
    if (tail.size() < report.raw_bytes) {
      check(introducer + std::string(report.raw_bytes - tail.size(), '!') + tail);
    }
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Reports, RawMouseBytes,
                         testing::Values(MouseReport{"\033[M", 3}, MouseReport{"\033[t", 2},
                                         MouseReport{"\033[T", 6}),
                         [](const testing::TestParamInfo<MouseReport>& info) {
                           return std::string("CSI_") + info.param.introducer[2];
                         });

std::string Key(int code) { return {'\0', static_cast<char>(code)}; }
const std::string UNKNOWN = Key(UNKNOWN_KEY_CODE);

struct StreamCase {
  const char* what;
  std::vector<std::string> bursts;
  std::vector<std::string> keys;
};

// What a terminal sends besides keys, each followed by an answer key where a fault would show:
// that key must come out alone, and nothing before it may be an answer.
const std::vector<StreamCase>& StreamCases() {
  static const std::vector<StreamCase> cases = {
      {"version reply", {"\033P>|name(1.0)\033\\y"}, {"y"}},
      {"DCS with the 8-bit ST",
       {"\x90"
        "1$r0;yn\x9c"
        "n"},
       {"n"}},
      {"window title ended by BEL", {"\033]0;yes or no\ay"}, {"y"}},
      {"window title ended by ST", {"\033]2;n\033\\y"}, {"y"}},
      {"8-bit OSC",
       {"\x9d"
        "52;c;eWVz\an"},
       {"n"}},
      {"title in UTF-8 with byte 156 inside a character", {"\033]l\xc5\x9cy n\033\\n"}, {"n"}},
      {"APC", {"\033_Gy;OK\033\\n"}, {"n"}},
      {"PM", {"\033^yn\033\\n"}, {"n"}},
      {"SOS", {"\033Xyn\033\\y"}, {"y"}},
      {"string cancelled by CAN", {"\033Pyy\x18n"}, {"n"}},
      {"string cancelled by SUB", {"\033]yy\x1an"}, {"n"}},
      {"string ended by an Escape that starts a key", {"\033Pyy\033[A"}, {Key(72)}},
      {"long DCS", {"\033P" + std::string(500, 'y') + "\033\\n"}, {"n"}},
      {"string cut off by a pause", {"\033Pyy", "n"}, {"n"}},
      {"long control sequence", {"\033[" + std::string(60, '1') + ";2yn"}, {UNKNOWN, "n"}},
      {"long sequence with intermediates",
       {"\033[" + std::string(30, '1') + " $yn"},
       {UNKNOWN, "n"}},
      {"long sequence cut off by a pause", {"\033[" + std::string(30, '1'), "y"}, {UNKNOWN, "y"}},
      {"8-bit CSI",
       {"\x9b"
        "A\x9b"
        "5;5yn"},
       {Key(72), UNKNOWN, "n"}},
      {"SS2", {"\033Nyn"}, {UNKNOWN, "n"}},
      {"8-bit SS2 and SS3", {"\x8ey\x8fPn"}, {UNKNOWN, Key(59), "n"}},
      {"X10 mouse report", {"\033[M Y!n"}, {UNKNOWN, "n"}},
      {"UTF-8 mouse report", {"\033[M \xc3\x99\xc2\xa0y"}, {UNKNOWN, "y"}},
      {"UTF-8 mouse report, column 57", {"\033[M\xc2\x80yzn"}, {UNKNOWN, "n"}},
      {"urxvt mouse report", {"\033[0;57;10My"}, {UNKNOWN, "y"}},
      {"SGR mouse report", {"\033[<0;57;10mn"}, {UNKNOWN, "n"}},
      {"paste", {"\033[200~y\033[201~n"}, {"n"}},
      {"paste in parts with pauses", {"\033[200~yes", "y\r", "\033[201~n"}, {"n"}},
      {"paste of sequences and markers", {"\033[200~\033[A\033Pn\033[200~y\033[201~n"}, {"n"}},
      {"paste ended by the 8-bit marker",
       {"\033[200~y\x9b"
        "201~n"},
       {"n"}},
      {"paste without its end", {"\033[200~y", "n"}, {"(waits)"}},
      {"UTF-8 character holding a CSI byte", {"\xc3\x9by"}, {"\xc3", "y"}},
      {"lone Escape", {"\033", "y"}, {"\033", "y"}},
      {"Escape, then a sequence's rest after a pause", {"\033", "[A"}, {"\033", "[", "A"}},
  };
  return cases;
}

// The same keys whatever the reads' sizes: a terminator or marker split between two reads, and
// a construct longer than the buffer, change nothing.
TEST(DecodeKey, StreamsGiveTheirKeysWhateverTheReads) {
  for (const StreamCase& c : StreamCases()) {
    for (const std::size_t max_read : {WHOLE, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      for (const std::size_t capacity : {MAX_KEY_SEQUENCE + 1, std::size_t{32}}) {
        SCOPED_TRACE(std::string(c.what) + ", reads of " +
                     (max_read == WHOLE ? "any size" : std::to_string(max_read)) + ", buffer of " +
                     std::to_string(capacity));
        EXPECT_EQ(KeysFromBursts(c.bursts, max_read, capacity), c.keys);
      }
    }
  }
}

TerminalKey MakeKey(std::string_view capability, std::string_view value) {
  const std::optional<TerminalKey> key = MakeTerminalKey(capability, value);
  EXPECT_TRUE(key) << capability;
  return key.value_or(TerminalKey{});
}

// The scan code a capability stands for; -1 when it is no key string.
int CodeOf(std::string_view capability, std::string_view value) {
  const std::optional<TerminalKey> key = MakeTerminalKey(capability, value);
  if (!key) return -1;
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(key->bytes), key->length), value);
  return key->code;
}

TEST(MakeTerminalKey, NamesTheKeyOrLeavesItUnknown) {
  struct Named {
    const char* capability;
    std::string value;
    int code;
  };
  const Named cases[] = {
      {"kcuu1", "\033OA", 72},
      {"kf1", "\001@\r", 59},
      {"kf10", "\036z", 68},
      {"kf12", "\001K\r", 134},
      {"kcbt", "\033[Z", 15},
      {"kcuu1", "\x80H", 72},
      // The modified cursor and editing keys are their key, with or without the digit.
      {"kUP5", "\033[1;5A", 72},
      {"kUP", "\033[1;2A", 72},
      {"kDC3", "\033[3;3~", 83},
      {"kNXT", "\033[6$", 81},
      {"kRIT7", "\033[1;7C", 77},
      // Other names: the key of the common families where the string is one, else unknown.
      {"kf13", "\033[1;2P", 59},
      {"kf13", "\033[25~", UNKNOWN_KEY_CODE},
      {"kf0", "\033?y", UNKNOWN_KEY_CODE},
      {"kent", "\033OM", UNKNOWN_KEY_CODE},
      {"kUP9x", "\033[1;9A", 72},
      {"kDC10", "\036\177", UNKNOWN_KEY_CODE},
      // No key strings: the mouse report's start, single bytes, a printable start, too long.
      {"kmous", "\033[M", -1},
      {"kmous", "\033[<", -1},
      {"kbs", "\177", -1},
      {"kcuu1", "\v", -1},
      {"kf1", "P1", -1},
      {"kf1", "\033[" + std::string(MAX_TERMINAL_KEY - 3, '1') + "~", 59},
      {"kf1", "\033[" + std::string(MAX_TERMINAL_KEY - 2, '1') + "~", -1},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(std::string(c.capability) + "=" + testing::PrintToString(c.value));
    EXPECT_EQ(CodeOf(c.capability, c.value), c.code);
  }
}

// Key strings of terminals outside the common families, as their database entries have them.
TEST(DecodeKey, TakesTheTerminalsKeyStringsFirstAndTheLongest) {
  const std::vector<TerminalKey> keys = {
      MakeKey("kf9", "\036y"),   MakeKey("kf1", "\001@\r"),  MakeKey("kf0", "\033?y"),
      MakeKey("kcuu1", "\x80H"), MakeKey("kf5", "\033[15~"), MakeKey("kf55", "\033[15~y"),
      MakeKey("kcuf1", "\033C"), MakeKey("kf1", "\033P"),
  };
  const Case cases[] = {
      {"\036y", NOT_PAUSED, Extended(67, 2)},
      {"\036", NOT_PAUSED, NeedMore()},
      {"\036", PAUSED, Plain('\036')},
      {"\036n", NOT_PAUSED, Plain('\036')},
      {"\001@\ry", NOT_PAUSED, Extended(59, 3)},
      {"\001@", NOT_PAUSED, NeedMore()},
      {"\001@", PAUSED, Plain('\001')},
      {"\033?yn", NOT_PAUSED, Unknown(3)},
      {"\033?n", NOT_PAUSED, Extended(53, 2)},
      {std::string("\0H", 2), NOT_PAUSED, Extended(72, 2)},
      {"\x80H", NOT_PAUSED, Extended(72, 2)},
      {"\033[15~y", NOT_PAUSED, Unknown(6)},
      {"\033[15~", NOT_PAUSED, NeedMore()},
      {"\033[15~", PAUSED, Extended(63, 5)},
      {"\033[15~n", NOT_PAUSED, Extended(63, 5)},
      // Before the families: ESC C is no Alt+C here.
      {"\033C", NOT_PAUSED, Extended(77, 2)},
      {"\033[A", NOT_PAUSED, Extended(72, 3)},
      {"y", NOT_PAUSED, Plain('y')},
      // A key string that starts a control string is the key unless the string is longer.
      {"\033P", NOT_PAUSED, NeedMore()},
      {"\033P", PAUSED, Extended(59, 2)},
      {"\033P\033C", NOT_PAUSED, Extended(59, 2)},
      {"\033P>|x(1)\033\\n", NOT_PAUSED, Skipped(10, GROUND)},
      {"\033Pn", NOT_PAUSED, Skipped(3, IN_STRING)},
  };
  ExpectEachCase(cases, keys);
  // Inside a paste or a string the key strings count for nothing.
  EXPECT_EQ(KeysFromBursts({"\033[200~\036y\033[201~n"}, WHOLE, 32, keys),
            std::vector<std::string>{"n"});
}

}  // namespace
