#include "console/console_key_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "key_stream.h"

namespace {

KEY_EVENT_RECORD Key(WORD virtual_key, WORD scan, wchar_t unit, DWORD state = 0, bool down = true) {
  KEY_EVENT_RECORD key{};
  key.bKeyDown = down;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtual_key;
  key.wVirtualScanCode = scan;
  key.uChar.UnicodeChar = unit;
  key.dwControlKeyState = state;
  return key;
}

std::string TextOf(const KEY_EVENT_RECORD& key) {
  wchar_t high = 0;
  const ConsoleKeyText text = TextOfKeyEvent(key, high);
  return std::string(reinterpret_cast<const char*>(text.bytes), text.length);
}

struct KeyCase {
  const char* title;
  KEY_EVENT_RECORD key;
  std::string_view text;
};

class ConsoleKey : public testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleKey, TypesThePcKeyText) { EXPECT_EQ(TextOf(GetParam().key), GetParam().text); }

using namespace std::string_view_literals;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;
constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleKey,
    testing::Values(
        KeyCase{"LowerY", Key('Y', 0x15, L'y'), "y"sv},
        KeyCase{"UpperN", Key('N', 0x31, L'N', SHIFT_PRESSED), "N"sv},
        KeyCase{"Enter", Key(VK_RETURN, 0x1C, L'\r'), "\r"sv},
        KeyCase{"CtrlC", Key('C', 0x2E, 3, LEFT_CTRL_PRESSED), "\x03"sv},
        KeyCase{"Escape", Key(VK_ESCAPE, 0x01, 27), "\x1b"sv},
        KeyCase{"Up", Key(VK_UP, 72, 0, ENHANCED_KEY), "\0\x48"sv},
        KeyCase{"F1", Key(VK_F1, 59, 0), "\0\x3b"sv},
        KeyCase{"ShiftF6", Key(VK_F6, 64, 0, SHIFT_PRESSED), "\0\x40"sv},
        KeyCase{"F11", Key(VK_F11, 0x57, 0), "\0\x85"sv},
        KeyCase{"F12", Key(VK_F12, 0x58, 0), "\0\x86"sv},
        KeyCase{"Delete", Key(VK_DELETE, 83, 0, ENHANCED_KEY), "\0\x53"sv},
        KeyCase{"AltY", Key('Y', 0x15, L'y', kAlt), "\0\x15"sv},
        KeyCase{"AltShiftN", Key('N', 0x31, L'N', kAlt | SHIFT_PRESSED), "\0\x31"sv},
        KeyCase{"AltOne", Key('1', 0x02, L'1', kAlt), "\0\x78"sv},
        KeyCase{"AltEquals", Key(VK_OEM_PLUS, 0x0D, L'=', kAlt), "\0\x83"sv},
        // Judged by the Alt state, whatever the scan code: an event made by another program
        // may carry none, and then the character's key gives the code.
        KeyCase{"AltYWithoutScanCode", Key('Y', 0, L'y', kAlt), "\0\x15"sv},
        KeyCase{"RightAltNWithoutScanCode", Key('N', 0, L'n', RIGHT_ALT_PRESSED), "\0\x31"sv},
        KeyCase{"AltTwoWithoutScanCode", Key('2', 0, L'2', kAlt), "\0\x79"sv},
        KeyCase{"AltYWithAnotherKeysScanCode", Key('Y', 0x2C, L'y', kAlt), "\0\x2c"sv},
        KeyCase{"AltGrTypesItsCharacter", Key('E', 0x12, L'\u20ac', kAltGr), "\xe2\x82\xac"sv},
        KeyCase{"ShiftTabIsBackTab", Key(VK_TAB, 0x0F, L'\t', SHIFT_PRESSED), "\0\x0f"sv},
        KeyCase{"Tab", Key(VK_TAB, 0x0F, L'\t'), "\t"sv},
        KeyCase{"Umlaut", Key(0xDE, 0x28, L'\u00e4'), "\xc3\xa4"sv},
        KeyCase{"ShiftAlone", Key(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), ""sv},
        KeyCase{"CtrlAlone", Key(VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED), ""sv},
        KeyCase{"AltAlone", Key(VK_MENU, 0x38, 0, kAlt), ""sv},
        KeyCase{"Released", Key('Y', 0x15, L'y', 0, false), ""sv},
        KeyCase{"AltNumpadCharacterOnRelease", Key(VK_MENU, 0x38, L'\u00e9', 0, false),
                "\xc3\xa9"sv}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.title); });

struct TerminalBytesCase {
  const char* title;
  KEY_EVENT_RECORD key;
  std::string_view bytes;
};

std::string TerminalBytesOf(const KEY_EVENT_RECORD& key) {
  wchar_t high = 0;
  const ConsoleKeyText text = TerminalBytesOfKeyEvent(key, high);
  return std::string(reinterpret_cast<const char*>(text.bytes), text.length);
}

// As a terminal sends them, for a console that hands keys over as virtual terminal input: the
// decoder then reads them as it reads a terminal's, marked pastes included.
TEST(ConsoleKey, TerminalBytesAreWhatATerminalSends) {
  const TerminalBytesCase cases[] = {
      {"LowerY", Key('Y', 0x15, L'y'), "y"sv},
      {"Escape", Key(VK_ESCAPE, 0x01, 27), "\x1b"sv},
      {"CtrlC", Key('C', 0x2E, 3, LEFT_CTRL_PRESSED), "\x03"sv},
      {"Umlaut", Key(0xDE, 0x28, L'\u00e4'), "\xc3\xa4"sv},
      {"AltY", Key('Y', 0x15, L'y', kAlt), "\x1by"sv},
      {"AltYWithoutScanCode", Key('Y', 0, L'y', kAlt), "\x1by"sv},
      {"AltGrTypesItsCharacter", Key('E', 0x12, L'\u20ac', kAltGr), "\xe2\x82\xac"sv},
      // A key the console did not turn into a sequence types nothing, nor does one it could
      // not read at all.
      {"UpUntranslated", Key(VK_UP, 72, 0, ENHANCED_KEY), ""sv},
      {"Unreadable", Key(0, 0, 0), ""sv},
      {"ShiftAlone", Key(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), ""sv},
      {"Released", Key('Y', 0x15, L'y', 0, false), ""sv},
      {"AltNumpadCharacterOnRelease", Key(VK_MENU, 0x38, L'\u00e9', 0, false), "\xc3\xa9"sv},
  };
  for (const TerminalBytesCase& c : cases) EXPECT_EQ(TerminalBytesOf(c.key), c.bytes) << c.title;
}

TEST(ConsoleKey, SurrogatePairTypesOneCharacter) {
  wchar_t high = 0;
  const ConsoleKeyText first = TextOfKeyEvent(Key(0, 0, L'\xD83D'), high);
  EXPECT_EQ(first.length, 0U);
  const ConsoleKeyText second = TextOfKeyEvent(Key(0, 0, L'\xDE00'), high);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.bytes), second.length),
            "\xf0\x9f\x98\x80");
  EXPECT_EQ(high, 0);
  // A low half without its high half is no character of its own.
  const ConsoleKeyText lone = TextOfKeyEvent(Key(0, 0, L'\xDE00'), high);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lone.bytes), lone.length), "\xef\xbf\xbd");
}

INPUT_RECORD Event(KEY_EVENT_RECORD key, WORD repeat = 1) {
  INPUT_RECORD event{};
  event.EventType = KEY_EVENT;
  key.wRepeatCount = repeat;
  event.Event.KeyEvent = key;
  return event;
}

std::string Take(ConsoleKeyQueue& keys, std::size_t room) {
  std::uint8_t buffer[8] = {};
  const std::size_t taken = keys.Take({buffer, room});
  return std::string(reinterpret_cast<const char*>(buffer), taken);
}

// A held key types as often as its repeat count says; no key is split across two reads, and
// events that type nothing are passed over.
TEST(ConsoleKeyQueue, HandsOutWholeKeysAsOftenAsTheyRepeat) {
  ConsoleKeyQueue keys;
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  const INPUT_RECORD events[] = {
      Event(Key('A', 0x1E, L'a'), 3), focus, Event(Key('A', 0x1E, L'a', 0, false)),
      Event(Key(VK_UP, 72, 0, ENHANCED_KEY), 2), Event(Key('N', 0x31, L'n'))};
  std::copy(std::begin(events), std::end(events), keys.Room().begin());
  keys.Filled(std::size(events));

  EXPECT_EQ(Take(keys, 4), "aaa");
  EXPECT_TRUE(keys.HoldsAKey());
  EXPECT_EQ(Take(keys, 1), "");
  EXPECT_EQ(Take(keys, 3), std::string("\0\x48", 2));
  EXPECT_EQ(Take(keys, 8), std::string("\0\x48n", 3));
  EXPECT_FALSE(keys.HoldsAKey());
  EXPECT_EQ(Take(keys, 8), "");

  // What was read but not handed out is dropped with the typed-ahead keys.
  std::copy(std::begin(events), std::end(events), keys.Room().begin());
  keys.Filled(std::size(events));
  EXPECT_EQ(Take(keys, 1), "a");
  keys.Clear();
  EXPECT_FALSE(keys.HoldsAKey());
  EXPECT_EQ(Take(keys, 8), "");
}

std::vector<INPUT_RECORD> EventsTyping(std::string_view text) {
  std::vector<INPUT_RECORD> events;
  for (const char c : text) {
    events.push_back(Event(Key(0, 0, static_cast<wchar_t>(c))));
    events.push_back(Event(Key(0, 0, static_cast<wchar_t>(c), 0, false)));
  }
  return events;
}

// What the decoder takes from the events, read one at a time as the terminal reads the console,
// each time with as much room as the decoder asks for.
std::vector<std::string> KeysFromEvents(const std::vector<INPUT_RECORD>& events) {
  ConsoleKeyQueue keys;
  keys.HandOutTerminalBytes();
  std::string bytes;
  for (const INPUT_RECORD& event : events) {
    keys.Room()[0] = event;
    keys.Filled(1);
    for (std::uint8_t byte = 0; keys.Take({&byte, 1}) == 1;)
      bytes.push_back(static_cast<char>(byte));
  }
  return KeysFromBursts({bytes});
}

// A sequence the console could not read (Wine's console reports tmux's Home and End, ESC [ 11 ~,
// and the marks around a paste so) types nothing and changes nothing: the keys after it are
// taken as ever. Marks that arrive as a terminal sends them still skip the paste between them.
TEST(ConsoleKeyQueue, UnreadableEventsChangeNothingAndMarkedPastesAreSkipped) {
  const INPUT_RECORD unreadable = Event(Key(0, 0, 0));
  const INPUT_RECORD unreadable_up = Event(Key(0, 0, 0, 0, false));
  std::vector<INPUT_RECORD> events = {unreadable, unreadable_up};
  for (const INPUT_RECORD& typed : EventsTyping("x")) events.push_back(typed);
  events.push_back(unreadable);
  for (const INPUT_RECORD& typed : EventsTyping("yn")) events.push_back(typed);
  EXPECT_EQ(KeysFromEvents(events), (std::vector<std::string>{"x", "y", "n"}));

  EXPECT_EQ(KeysFromEvents(EventsTyping("\x1b[200~yes\x1b[201~n")), std::vector<std::string>{"n"});
}

// A terminal's bytes go out as far as the room goes, the rest of a key kept for the next take:
// the decoder asks for one byte at a time, and a paste mark or a character of several bytes
// must not wait for room that never comes.
TEST(ConsoleKeyQueue, HandsOutATerminalsBytesAsFarAsTheRoomGoes) {
  ConsoleKeyQueue keys;
  keys.HandOutTerminalBytes();
  const INPUT_RECORD events[] = {Event(Key(0xDE, 0x28, L'\u00e4'), 2),
                                 Event(Key('Y', 0x15, L'y', kAlt))};
  std::copy(std::begin(events), std::end(events), keys.Room().begin());
  keys.Filled(std::size(events));

  EXPECT_EQ(Take(keys, 1), "\xc3");
  EXPECT_EQ(Take(keys, 2), "\xa4\xc3");
  EXPECT_EQ(Take(keys, 8), "\xa4\x1by");
  EXPECT_FALSE(keys.HoldsAKey());

  // Dropped with the typed-ahead keys, a part-taken key is gone whole.
  std::copy(std::begin(events), std::end(events), keys.Room().begin());
  keys.Filled(1);
  EXPECT_EQ(Take(keys, 1), "\xc3");
  keys.Clear();
  EXPECT_FALSE(keys.HoldsAKey());
  EXPECT_EQ(Take(keys, 8), "");
}

}  // namespace
