#include "text/display_width.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct CharacterCase {
  std::string_view text;
  std::size_t bytes;
  int columns;
};

TEST(FirstShownCharacter, TakesOneCharacterAndTheColumnsATerminalGivesIt) {
  using namespace std::string_view_literals;
  const CharacterCase cases[] = {
      {"a", 1, 1},
      {"\t", 1, 1},
      {"\x01", 1, 1},
      {"\0"sv, 1, 1},
      {"\xc3\xa9", 2, 1},          // é
      {"\xd0\x94x", 2, 1},         // Cyrillic De, then more text
      {"\xcc\x81", 2, 0},          // combining acute accent
      {"\xe2\x80\x8d", 3, 0},      // zero width joiner
      {"\xe1\x85\xa1", 3, 0},      // Hangul jungseong A
      {"\xc2\xad", 2, 1},          // soft hyphen: terminals show it
      {"\xc2\x85", 2, 1},          // C1 control NEL
      {"\xe5\xad\x97", 3, 2},      // CJK ideograph
      {"\xe3\x80\x80", 3, 2},      // ideographic space
      {"\xef\xbc\xa1", 3, 2},      // fullwidth A
      {"\xf0\x9f\x98\x80", 4, 2},  // emoji
      {"\xf0\xa0\x80\x80", 4, 2},  // CJK extension B, plane 2
      {"\xf0\x90\x8d\x88", 4, 1},  // Gothic hwair
      {"\xef\xbf\xbd", 3, 1},      // replacement character
      // Not well-formed: the first byte alone, one column.
      {"\x80", 1, 1},              // stray continuation byte
      {"\xc0\x80", 1, 1},          // overlong NUL
      {"\xc1\xbf", 1, 1},          // overlong
      {"\xe0\x80\xaf", 1, 1},      // overlong three-byte form
      {"\xf0\x80\x80\xaf", 1, 1},  // overlong four-byte form
      {"\xed\xa0\x80", 1, 1},      // surrogate
      {"\xf4\x90\x80\x80", 1, 1},  // beyond U+10FFFF
      {"\xf5\x80\x80\x80", 1, 1},  // no such lead byte
      {"\xff", 1, 1},
      {"\xe5\xad", 1, 1},  // cut off by the end of the text
      {"\xe5\xad"
       "a",
       1, 1},                  // cut off by an ASCII byte
      {"\xc3\xc3\xa9", 1, 1},  // a lead byte where a continuation was due
  };
  for (const CharacterCase& c : cases) {
    const ShownCharacter shown = FirstShownCharacter(c.text);
    EXPECT_EQ(shown.bytes, c.bytes) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(shown.columns, c.columns) << testing::PrintToString(std::string(c.text));
  }
}

TEST(ShownColumns, AddsTheColumnsOfEachCharacter) {
  std::string cyrillic;
  for (int i = 0; i < 31; ++i) cyrillic += "\xd0\x96";
  cyrillic += ".DIR";
  ASSERT_EQ(cyrillic.size(), 66u);
  EXPECT_EQ(ShownColumns(cyrillic), 35u);
  EXPECT_EQ(ShownColumns(""), 0u);
  EXPECT_EQ(ShownColumns("PHONES.DIR"), 10u);
  EXPECT_EQ(ShownColumns("e\xcc\x81t\xc3\xa9"), 3u);            // é both ways, then t
  EXPECT_EQ(ShownColumns("\xe6\x97\xa5\xe6\x9c\xac.DIR"), 8u);  // two wide characters
  // Each byte of a broken sequence is a column; the text after it is read as usual.
  EXPECT_EQ(ShownColumns("\xe5\xad\xc3\xa9\xff"), 4u);
}

}  // namespace
