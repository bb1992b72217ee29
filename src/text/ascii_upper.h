#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Raises a-z to A-Z and leaves every other byte, those above 127 included, as it is.
// Deliberately not locale-aware: names and answers are compared byte for byte.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// A copy of the text raised so. (The program itself raises text where it keeps it: this one
// allocates.)
std::string AsciiUpper(std::string_view text);

// The ASCII control bytes, 0 to 31 and 127: in a name written out they would end a line or
// steer the terminal, so a name shows each of them as "?".
constexpr bool IsAsciiControl(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }

// Whether two texts are equal once both are raised by AsciiUpper.
constexpr bool AsciiEqualInAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}
