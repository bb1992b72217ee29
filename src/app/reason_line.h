#pragma once

#include <cstddef>
#include <string_view>

#include "files/path_text.h"

// Room for the reason a run failed: two names of the longest kind and the words around them.
// What does not fit is cut; the line feed always fits.
class ReasonLine {
 public:
  ReasonLine& operator<<(std::string_view text);
  // A name from disk, or as typed: a control byte in it would end the line or steer the
  // terminal, so it shows as "?"; folders are separated by the platform's own separator. A name
  // longer than any the system takes (one given as typed) is cut in the middle to kMaxName
  // bytes, kCutMark where it was cut, so that the line has room for two names and its words.
  static constexpr std::size_t kMaxName = PathText::kCapacity;
  static constexpr std::string_view kCutMark = "[...]";
  void AppendName(std::string_view name);
  void Clear() { length_ = 0; }
  // The line so far and its line feed.
  std::string_view End();

 private:
  char bytes_[2 * PathText::kCapacity + 512] = {};
  std::size_t length_ = 0;
};
