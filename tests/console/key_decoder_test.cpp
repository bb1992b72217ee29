#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr bool PAUSED = true;
constexpr bool NOT_PAUSED = false;

// Decodes from a copy of exactly the buffer's size, so that a sanitizer build sees any read past
// it.
DecodedKey Decode(std::string_view bytes, bool input_paused) {
  const std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
  return DecodeKey(buffer, input_paused);
}

std::string TextOf(const DecodedKey& key) {
  return {reinterpret_cast<const char*>(key.text), key.length};
}

struct Expected {
  DecodedKey::Status status;
  std::size_t consumed;
  std::string text;
};

Expected NeedMore() { return {DecodedKey::Status::kNeedMore, 0, ""}; }
Expected Plain(char byte) { return {DecodedKey::Status::kKey, 1, std::string(1, byte)}; }
Expected Extended(int code, std::size_t consumed) {
  return {DecodedKey::Status::kKey, consumed, std::string{'\0', static_cast<char>(code)}};
}
Expected Unknown(std::size_t consumed) { return Extended(UNKNOWN_KEY_CODE, consumed); }

struct Case {
  std::string bytes;
  bool input_paused;
  Expected expected;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Ordinary bytes, whatever follows them.
      {"y", NOT_PAUSED, Plain('y')},
      {"\x03", NOT_PAUSED, Plain('\x03')},
      {"\r\n", NOT_PAUSED, Plain('\r')},
      {"\xe9", NOT_PAUSED, Plain('\xe9')},
      {"\x9b[A", NOT_PAUSED, Plain('\x9b')},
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
      {"\033N", NOT_PAUSED, Extended(49, 2)},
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
      // "[" and "O" alone are Alt keys, but only once nothing more comes.
      {"\033[", NOT_PAUSED, NeedMore()},
      {"\033[", PAUSED, Extended(26, 2)},
      {"\033O", NOT_PAUSED, NeedMore()},
      {"\033O", PAUSED, Extended(24, 2)},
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
      {"\033[" + std::string(MAX_KEY_SEQUENCE - 2, '1'), NOT_PAUSED, Unknown(MAX_KEY_SEQUENCE)},
      {"\033[" + std::string(40, '1'), NOT_PAUSED, Unknown(42)},
      {"\033[" + std::string(40, ';') + "n", NOT_PAUSED, Unknown(43)},
      {"\033[" + std::string(20, '0') + "1~", NOT_PAUSED, Unknown(24)},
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
      // Only the first key is taken.
      {"\033[Ay", NOT_PAUSED, Extended(72, 3)},
      {"\033OPn", NOT_PAUSED, Extended(59, 3)},
      {"\033[[AN", NOT_PAUSED, Extended(59, 4)},
      {"\033[2$\033", NOT_PAUSED, Extended(82, 4)},
  };
  return cases;
}

TEST(DecodeKey, DecodesEachCaseOfTheTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.input_paused ? " paused" : ""));
    const DecodedKey key = Decode(c.bytes, c.input_paused);
    EXPECT_EQ(key.status, c.expected.status);
    EXPECT_EQ(key.consumed, c.expected.consumed);
    EXPECT_EQ(TextOf(key), c.expected.text);
  }
}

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
  if (paused.status != DecodedKey::Status::kKey) return "no key after the pause";
  if (paused.consumed < 1 || paused.consumed > buffer.size()) return "consumed out of range";
  if (paused.length == 1) {
    const char byte = static_cast<char>(paused.text[0]);
    if (byte == 'y' || byte == 'Y' || byte == 'n' || byte == 'N') return "an answer key";
    if (byte != '\033' || paused.consumed != 1) return "a one-byte key that is not the Escape";
  } else if (paused.length != 2 || paused.text[0] != 0) {
    return "an extended key not led by byte 0";
  }
  if (live.status == DecodedKey::Status::kNeedMore) {
    if (live.consumed != 0 || live.length != 0) return "kNeedMore with a key";
  } else if (!SameKey(live, paused)) {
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

// The keys the caller's loop takes from buffer when nothing more arrives.
std::vector<std::string> KeysOf(std::string_view buffer) {
  std::vector<std::string> keys;
  while (!buffer.empty()) {
    DecodedKey key = Decode(buffer, NOT_PAUSED);
    if (key.status == DecodedKey::Status::kNeedMore) key = Decode(buffer, PAUSED);
    if (key.consumed < 1 || key.consumed > buffer.size()) return {"consumed out of range"};
    keys.push_back(TextOf(key));
    buffer.remove_prefix(key.consumed);
  }
  return keys;
}

// Up to three arbitrary raw bytes of a mouse report, at its start (the report cut off there)
// and at its end (the report complete), are all one unknown key, never an answer.
TEST(DecodeKey, RawBytesOfAMouseReportNeverBecomeKeys) {
  struct Report {
    std::string introducer;
    std::size_t raw_bytes;
  };
  const Report reports[] = {{"\033[M", 3}, {"\033[t", 2}, {"\033[T", 6}};
  const std::string interesting = InterestingBytes();
  const std::vector<std::string> one_unknown = {{'\0', static_cast<char>(UNKNOWN_KEY_CODE)}};

  int failures = 0;
  auto check = [&](const std::string& buffer) {
    const std::vector<std::string> keys = KeysOf(buffer);
    if (keys != one_unknown && ++failures <= 10) {
      ADD_FAILURE() << testing::PrintToString(buffer) << " gave " << testing::PrintToString(keys);
    }
  };
  for (const Report& report : reports) {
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
      check(report.introducer + tail);
      check(report.introducer + std::string(report.raw_bytes - tail.size(), '!') + tail);
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
