#include "app/crt_arguments.h"

#include <gtest/gtest.h>

#include <string_view>

#include "app/command_text.h"

namespace {

struct QuotingCase {
  std::string_view tail;  // the command line after the program name, as Windows hands it over
  std::string_view joined;
};

TEST(JoinCrtArguments, UndoesTheQuotingAsTheCRuntimeThenJoinsWithSingleBlanks) {
  constexpr QuotingCase kCases[] = {
      {"", ""},
      {" PHONES.DIR", "PHONES.DIR"},
      // What the console's completion types, and a name with a blank in it.
      {R"( "PHONES.DIR")", "PHONES.DIR"},
      {R"( "MY LIST.DIR")", "MY LIST.DIR"},
      {R"( "MY LIST.DIR" -v)", "MY LIST.DIR -v"},
      // Blanks and tabs outside quotes part arguments, however many.
      {"   a.dir  \t b  ", "a.dir b"},
      {"\tphones.dir", "phones.dir"},
      {" \"\tphones.dir\"", "\tphones.dir"},
      // A quoted part inside an argument; one left open runs to the end.
      {R"( a"b c"d)", "ab cd"},
      {R"( "unclosed  name)", "unclosed  name"},
      // An empty quoted argument is an argument.
      {R"( "" x)", " x"},
      {R"( x "")", "x "},
      // Backslashes are themselves, but before a quote: 2n give n and the quote does its work,
      // 2n+1 give n and a literal quote.
      {R"( sub\phones.dir)", R"(sub\phones.dir)"},
      {R"( C:\\dir\\)", R"(C:\\dir\\)"},
      {R"( \"PHONES.DIR\")", R"("PHONES.DIR")"},
      {R"( a\\\"b)", R"(a\"b)"},
      {R"( a\\\\"b c")", R"(a\\b c)"},
      {R"( "C:\dir\\" x)", R"(C:\dir\ x)"},
      {R"( "C:\My Files\" x)", R"(C:\My Files" x)"},
      // Inside quotes, two quotes are one literal quote and end the quoted part (msvcrt.dll's
      // rule; later runtimes stay quoted, which would keep both blanks).
      {R"( "a""b  c")", R"(a"b c)"},
      {R"( """)", R"(")"},
      {R"( """" x)", R"(" x)"},
      // Bytes beyond ASCII pass as they are.
      {" \"\xc3\xa4PFEL 1.DIR\"", "\xc3\xa4PFEL 1.DIR"},
  };
  for (const QuotingCase& row : kCases) {
    EXPECT_EQ(JoinCrtArguments(row.tail), row.joined) << row.tail;
  }
}

// Unquoted, the text is prepared as on Linux: only its first word names the file.
TEST(JoinCrtArguments, GivesTheTextThatLinuxArgumentsGive) {
  EXPECT_EQ(CommandText(JoinCrtArguments(R"( "my list.dir")")).shown(), "MY LIST.DIR");
  EXPECT_EQ(CommandText(JoinCrtArguments(R"( "" phones.dir)")).shown(), "PHONES.DIR");
  EXPECT_EQ(CommandText(JoinCrtArguments(R"( "Phones.Dir")")).typed(), "Phones.Dir");
}

}  // namespace
