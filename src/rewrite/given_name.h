#pragma once

#include <cstddef>
#include <string_view>

#include "text/text_part.h"

// A name in the two spellings the user gave it: as typed, and as shown, with a-z raised to A-Z.
// Both are byte for byte as long, with every separator in the same place, so a stretch of one is
// the same stretch of the other. It only looks at text that outlives it, and copies nothing.
class GivenName {
 public:
  constexpr GivenName() = default;
  // Spellings that do not line up are not one name's: the shown one then stands for both.
  constexpr GivenName(std::string_view typed, std::string_view shown)
      : typed_(typed.size() == shown.size() ? typed : shown), shown_(shown) {}

  constexpr std::string_view typed() const { return typed_; }
  constexpr std::string_view shown() const { return shown_; }
  constexpr std::size_t size() const { return shown_.size(); }

  // The same stretch of both spellings.
  constexpr GivenName Part(std::size_t at, std::size_t length) const {
    return GivenName(TextPart(typed_, at, length), TextPart(shown_, at, length));
  }

 private:
  std::string_view typed_;
  std::string_view shown_;
};
