#pragma once

#include <string>
#include <string_view>

// Raises a-z to A-Z and leaves every other byte, those above 127 included, as it is.
// Deliberately not locale-aware: names and answers are compared byte for byte.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string AsciiUpper(std::string_view text);

// The ASCII control bytes, 0 to 31 and 127: in a name written out they would end a line or
// steer the terminal, so a name shows each of them as "?".
constexpr bool IsAsciiControl(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }
// The text with every ASCII control byte shown as "?".
std::string ControlsShownAsQuestionMarks(std::string_view text);

// Whether two texts are equal once both are raised by AsciiUpper.
bool AsciiEqualInAnyCase(std::string_view a, std::string_view b);
