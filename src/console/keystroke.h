#pragma once

#include <cstdint>
#include <string_view>

// One keystroke in the PC keyboard's key text: one byte, or byte 0 and a scan code for an
// extended key. No bytes: the input has ended, and no key will come. Held by value, so that
// taking a key allocates nothing.
struct Keystroke {
  std::uint8_t bytes[2] = {};
  std::uint8_t length = 0;

  bool InputEnded() const { return length == 0; }
  std::string_view Text() const { return {reinterpret_cast<const char*>(bytes), length}; }
};
