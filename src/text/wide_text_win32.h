#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The program holds all text as UTF-8; Windows' wide calls take UTF-16. These are the only
// conversions between the two.

// The longest name the wide file calls take, in UTF-16 units with the terminating zero.
inline constexpr std::size_t kMaxWideName = 32768;

// Converts NUL-terminated UTF-8 into target, NUL-terminated, without allocating. False when it
// does not fit or is not valid UTF-8: such a name can reach no file of the user's.
bool WidenUtf8(const char* text, std::span<wchar_t> target);

// Converts UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. Allocates: for start-up only.
std::string NarrowToUtf8(std::wstring_view text);

// Writes the UTF-8 form of one code point (at most 4 bytes) and gives its length.
std::size_t EncodeUtf8(char32_t code_point, std::span<char, 4> target);
