#include "app/command_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "fake_terminal.h"
#include "text/ascii_upper.h"

namespace {

struct CommandCase {
  const char* title;
  // The command tail as the platform holds it (on POSIX, the arguments joined by blanks).
  std::string tail;
  std::string command_text;
  // Nothing when the usage text ends the program instead.
  std::optional<std::string> name;
};

void PrintTo(const CommandCase& row, std::ostream* out) { *out << row.title; }

class PreparedText : public testing::TestWithParam<CommandCase> {};

TEST_P(PreparedText, GivesTheTextAndTheName) {
  const CommandCase& row = GetParam();
  const CommandText text(row.tail);
  EXPECT_EQ(text.shown(), row.command_text);
  // The text as typed is the same text, byte for byte, but for the letters' case.
  EXPECT_EQ(AsciiUpper(text.typed()), text.shown());

  FakeTerminal terminal;
  Console console(terminal);
  const std::optional<GivenName> name = GetDirectoryName(console, text);
  if (row.name) {
    ASSERT_TRUE(name);
    EXPECT_EQ(name->shown(), *row.name);
    // The same stretch of the text as typed.
    EXPECT_EQ(name->typed(), text.typed().substr(0, row.name->size()));
    EXPECT_EQ(terminal.output, "");
  } else {
    EXPECT_FALSE(name);
    EXPECT_NE(terminal.output.find("Usage: QUORVELT <directory file>"), std::string::npos);
  }
}

const std::string kLongName = "\\" + std::string(140, 'D') + ".DIR";

INSTANTIATE_TEST_SUITE_P(
    Arguments, PreparedText,
    testing::Values(
        CommandCase{"NoArgument", "", "", std::nullopt},
        // Beyond the room kept inside it for a short text.
        CommandCase{"LongerThanItsOwnRoom", std::string(300, 'd') + " x",
                    std::string(300, 'D') + " X", std::string(300, 'D')},
        CommandCase{"OnlyBlanks", "     ", "", std::nullopt},
        CommandCase{"LowerCase", " phones.dir", "PHONES.DIR", "PHONES.DIR"},
        CommandCase{"SeveralWords", "phones.dir -v x", "PHONES.DIR -V X", "PHONES.DIR"},
        CommandCase{"LeadingBlanksDropped", "  a.dir  ", "A.DIR  ", "A.DIR"},
        CommandCase{"LeadingTabGivesTheEmptyName", " \tphones.dir", "\tPHONES.DIR", ""},
        CommandCase{"TabEndsTheName", "a.dir\tb", "A.DIR\tB", "A.DIR"},
        CommandCase{"CarriageReturnCutsTheText", "a.dir\rb c d", "A.DIR", "A.DIR"},
        CommandCase{"ByteZeroCutsTheText", std::string("a.dir\0b", 7), "A.DIR", "A.DIR"},
        CommandCase{"CarriageReturnFirst", "\ra.dir", "", std::nullopt},
        CommandCase{"BytesAbove127Kept", "\xe9t\xe9.dir", "\xe9T\xe9.DIR", "\xe9T\xe9.DIR"},
        CommandCase{"PunctuationKept", "..\\v1.2/a-b_c.d!r", "..\\V1.2/A-B_C.D!R",
                    "..\\V1.2/A-B_C.D!R"},
        CommandCase{"LongerThan126BytesTakenWhole", kLongName, kLongName, kLongName}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.title; });

TEST(TypedCommandText, KeepsTheLettersAsTyped) {
  const CommandText text("  Book\\phones.Dir -v\r x");
  EXPECT_EQ(text.typed(), "Book\\phones.Dir -v");
  FakeTerminal terminal;
  Console console(terminal);
  const std::optional<GivenName> name = GetDirectoryName(console, text);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->typed(), "Book\\phones.Dir");
  EXPECT_EQ(name->shown(), "BOOK\\PHONES.DIR");
}

}  // namespace
