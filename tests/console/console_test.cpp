#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "fake_terminal.h"

namespace {

struct LineFitCase {
  bool on_screen;
  std::size_t already_on_line;
  std::size_t text_length;
  bool break_first;
};

void PrintTo(const LineFitCase& c, std::ostream* out) {
  *out << (c.on_screen ? "screen" : "redirected") << ", " << c.already_on_line << " used, "
       << c.text_length << " more";
}

class LineFit : public testing::TestWithParam<LineFitCase> {};

TEST_P(LineFit, BreaksOnlyWhenTheTextDoesNotFitTheStartedLine) {
  const LineFitCase c = GetParam();
  FakeTerminal terminal;
  terminal.output_is_console = c.on_screen;
  Console console(terminal);

  const std::string before(c.already_on_line, 'a');
  const std::string text(c.text_length, 'b');
  console.ConsoleWrite(before);
  console.ConsoleWrite(text);
  EXPECT_EQ(terminal.output, before + (c.break_first ? "\r\n" : "") + text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineFit,
    testing::Values(LineFitCase{true, 18, 62, false},   // ends exactly in column 80
                    LineFitCase{true, 18, 63, true},    // one too many: starts a row below
                    LineFitCase{false, 18, 63, true},   // redirected output keeps the rule
                    LineFitCase{true, 0, 100, false},   // column 1 never breaks first
                    LineFitCase{false, 0, 100, false},  //
                    LineFitCase{true, 80, 1, true},     // a full row: the next text goes below
                    LineFitCase{true, 100, 1, false},   // wrapped on screen: 20 used of 80
                    LineFitCase{false, 100, 1, true},   // redirected: 100 used, beyond 80
                    LineFitCase{true, 79, 0, false}));  // the empty text always fits

std::string Repeated(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

struct ShownFitCase {
  const char* title;
  bool on_screen;
  bool screen_utf8;
  std::string before;
  std::string text;
  bool break_first;
};

void PrintTo(const ShownFitCase& c, std::ostream* out) { *out << c.title; }

class ShownLineFit : public testing::TestWithParam<ShownFitCase> {};

// On a UTF-8 screen a character takes the columns the terminal gives it, not its bytes.
TEST_P(ShownLineFit, CountsColumnsOnAUtf8ScreenAndBytesElsewhere) {
  const ShownFitCase& c = GetParam();
  FakeTerminal terminal;
  terminal.output_is_console = c.on_screen;
  terminal.screen_utf8 = c.screen_utf8;
  Console console(terminal);
  console.ConsoleWrite(c.before);
  console.ConsoleWrite(c.text);
  EXPECT_EQ(terminal.output, c.before + (c.break_first ? "\r\n" : "") + c.text);
}

// 31 Cyrillic letters and ".DIR": 35 characters, 66 bytes.
const std::string kCyrillicName = Repeated("\xd0\x96", 31) + ".DIR";
const std::string kChosen = "Directory chosen: ";
const std::string kWide = "\xe5\xad\x97";

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownLineFit,
    testing::Values(
        ShownFitCase{"CyrillicFitsInColumns", true, true, kChosen, kCyrillicName, false},
        ShownFitCase{"CyrillicByBytesElsewhere", true, false, kChosen, kCyrillicName, true},
        ShownFitCase{"RedirectedCountsBytes", false, true, kChosen, kCyrillicName, true},
        // 18 + 31 wide characters end in column 80; one more does not fit.
        ShownFitCase{"WideEndsInTheLastColumn", true, true, kChosen, Repeated(kWide, 31), false},
        ShownFitCase{"WideOneTooMany", true, true, kChosen, Repeated(kWide, 32), true},
        // Combining accents take no column: 18 + 62 letters, each with one.
        ShownFitCase{"CombiningTakeNone", true, true, kChosen, Repeated("e\xcc\x81", 62), false},
        // A broken byte takes one column each, so 62 of them end in column 80, 63 do not.
        ShownFitCase{"BrokenBytesOneEach", true, true, kChosen, std::string(62, '\xff'), false},
        ShownFitCase{"BrokenBytesOneTooMany", true, true, kChosen, std::string(63, '\xff'), true},
        // What was already on the line is counted the same way.
        ShownFitCase{"StartedLineInColumns", true, true, kCyrillicName, std::string(45, 'x'),
                     false},
        ShownFitCase{"StartedLineOneTooMany", true, true, kCyrillicName, std::string(46, 'x'),
                     true},
        // 79 columns used: a wide character cannot go in the last one, and the terminal puts
        // it in columns 1 and 2 of the next row; 78 more then still fit.
        ShownFitCase{"WideCharacterWrapsWhole", true, true, std::string(79, 'a') + kWide,
                     std::string(78, 'b'), false},
        ShownFitCase{"WideCharacterWrapsWholeThenFull", true, true, std::string(79, 'a') + kWide,
                     std::string(79, 'b'), true}),
    [](const testing::TestParamInfo<ShownFitCase>& info) { return info.param.title; });

TEST(Console, LineBreakIsCrLfAndResetsTheColumn) {
  FakeTerminal terminal;
  terminal.output_is_console = false;
  Console console(terminal);

  console.ConsoleWriteLine("");
  console.ConsoleWrite("Directory chosen: ");
  console.ConsoleWriteLine(std::string(62, 'x'));
  console.ConsoleWrite(std::string(62, 'y'));
  EXPECT_EQ(terminal.output,
            "\r\nDirectory chosen: " + std::string(62, 'x') + "\r\n" + std::string(62, 'y'));
}

TEST(Console, ClearScreenStartsAFreshLineOnlyOnTheScreen) {
  for (const bool on_screen : {true, false}) {
    FakeTerminal terminal;
    terminal.output_is_console = on_screen;
    Console console(terminal);
    console.ConsoleWrite(std::string(70, 'a'));
    console.ClearScreen();
    console.ConsoleWrite(std::string(20, 'b'));
    EXPECT_EQ(terminal.output,
              std::string(70, 'a') + (on_screen ? "" : "\r\n") + std::string(20, 'b'))
        << "on screen: " << on_screen;
    EXPECT_EQ(terminal.events.front(), "clear");
  }
}

TEST(Console, PollKeyTakesKeysInOrderAndDecodesSequences) {
  FakeTerminal terminal;
  // "x", Up and "y" typed at once; then Escape alone; then F1 split across a pause.
  terminal.bursts = {"x\x1b[Ay", "\x1b", "\x1bO", "P", "n"};
  Console console(terminal);

  EXPECT_EQ(console.PollKey().Text(), "x");
  EXPECT_EQ(console.PollKey().Text(), std::string("\0\x48", 2));
  EXPECT_EQ(console.PollKey().Text(), "y");
  EXPECT_EQ(console.PollKey().Text(), "\x1b");
  const Keystroke cut_off = console.PollKey();
  ASSERT_EQ(cut_off.length, 2u);
  EXPECT_EQ(cut_off.bytes[0], 0u);
  EXPECT_EQ(console.PollKey().Text(), "P");
  EXPECT_EQ(console.PollKey().Text(), "n");
}

TEST(Console, PollKeyTakesKeyTextWholeWithoutDecodingOrWaiting) {
  FakeTerminal terminal;
  terminal.keys_as_text = true;
  // Shift+F6 is byte 0 and 89, the code of "Y": the pair is one key, never a "Y". Escape and
  // "y" typed at once are two keys, not Alt+Y.
  terminal.bursts = {std::string("\0\x59y\x1by\0\x48", 7)};
  Console console(terminal);

  EXPECT_EQ(console.PollKey().Text(), std::string("\0\x59", 2));
  EXPECT_EQ(console.PollKey().Text(), "y");
  EXPECT_EQ(console.PollKey().Text(), "\x1b");
  EXPECT_EQ(console.PollKey().Text(), "y");
  EXPECT_EQ(console.PollKey().Text(), std::string("\0\x48", 2));
  for (const std::string& event : terminal.events) EXPECT_NE(event, "timed-read");
}

// A paste waits for its end without a timed read, however long it pauses: each pause is slept
// through, never timed out; a control string is no key either; the terminal's own key strings
// are read as its keys.
TEST(Console, PollKeySkipsPastesAndStringsAndReadsTheTerminalsKeys) {
  FakeTerminal terminal;
  terminal.terminal_keys = {*MakeTerminalKey("kf9", "\036y")};
  terminal.bursts = {"\036y\033[200~y", "y", "\033[201~\033P>|x(1.0)\033\\", "n"};
  Console console(terminal);

  EXPECT_EQ(console.PollKey().Text(), std::string("\0\x43", 2));
  terminal.events.clear();
  EXPECT_EQ(console.PollKey().Text(), "n");
  EXPECT_EQ(terminal.events.front(), "flush");
  EXPECT_EQ(std::ranges::count(terminal.events, "timed out"), 0)
      << testing::PrintToString(terminal.events);
}

TEST(Console, PollKeyFlushesOutputBeforeItWaits) {
  FakeTerminal terminal;
  terminal.bursts = {"y"};
  Console console(terminal);
  console.ConsoleWrite("question");
  console.PollKey();
  ASSERT_GE(terminal.events.size(), 2u);
  EXPECT_EQ(terminal.events[0], "flush");
  EXPECT_EQ(terminal.events[1], "wait");
}

TEST(Console, RedirectedInputIsReadByteByByteAndItsEndGivesNoKey) {
  FakeTerminal terminal;
  terminal.input_is_console = false;
  terminal.bursts = {"\x1b[A"};
  Console console(terminal);

  EXPECT_EQ(console.PollKey().Text(), "\x1b");
  EXPECT_EQ(console.PollKey().Text(), "[");
  EXPECT_EQ(console.PollKey().Text(), "A");
  EXPECT_EQ(console.PollKey().Text(), "");
  EXPECT_EQ(console.PollKey().Text(), "");
  EXPECT_EQ(terminal.output, "");
}

TEST(Console, EndProgramFlushesRestoresThenReleasesHeldSignals) {
  FakeTerminal terminal;
  Console console(terminal);
  terminal.HoldTerminationSignals();
  terminal.events.clear();
  console.EndProgram();
  EXPECT_EQ(terminal.events, (std::vector<std::string>{"flush", "restore", "release"}));
}

}  // namespace
