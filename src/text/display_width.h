#pragma once

#include <cstddef>
#include <string_view>

// How a UTF-8 terminal shows text, character by character: the columns that the common
// terminals give each one (wcwidth's rules, from Unicode 14.0's data, the same in every
// locale). Pure and allocation-free.

struct ShownCharacter {
  std::size_t bytes;  // 1 to 4
  int columns;        // 0 to 2
};

// The first character of text, which must not be empty. An ASCII byte is one column, a control
// too, as the line-fit rule has always counted it. A byte that starts no well-formed UTF-8
// character (a stray continuation byte, an overlong or cut-off sequence, a surrogate, a value
// beyond U+10FFFF) is a character of its own, one byte and one column, as terminals show it.
ShownCharacter FirstShownCharacter(std::string_view text);

// The columns of a character beyond ASCII: 0 for combining marks, format characters and the
// Hangul syllable parts that join the one before; 2 for East Asian wide and fullwidth
// characters; 1 for every other, the C1 controls too.
int CodePointColumns(char32_t code_point);

// The columns of the whole text, character by character.
std::size_t ShownColumns(std::string_view text);
