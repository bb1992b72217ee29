#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// The part of `text` from `at` on, at most `length` bytes long; empty where `at` lies past the
// end. string_view::substr throws there instead, and the program is built without exceptions.
constexpr std::string_view TextPart(std::string_view text, std::size_t at,
                                    std::size_t length = std::string_view::npos) {
  at = std::min(at, text.size());
  return {text.data() + at, std::min(length, text.size() - at)};
}
