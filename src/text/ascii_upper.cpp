#include "text/ascii_upper.h"

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

std::string ControlsShownAsQuestionMarks(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) c = IsAsciiControl(c) ? '?' : c;
  return shown;
}

bool AsciiEqualInAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}
