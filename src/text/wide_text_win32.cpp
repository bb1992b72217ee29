#include "text/wide_text_win32.h"

#include <windows.h>

#include <climits>

bool WidenUtf8(const char* text, std::span<wchar_t> target) {
  if (target.empty() || target.size() > INT_MAX) return false;
  // -1: the terminating zero is converted too.
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, target.data(),
                             static_cast<int>(target.size())) > 0;
}

std::string NarrowToUtf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX / 4) return {};
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  }
  return narrow;
}

std::size_t EncodeUtf8(char32_t code_point, std::span<char, 4> target) {
  if (code_point < 0x80) {
    target[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    target[0] = static_cast<char>(0xC0 | (code_point >> 6));
    target[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    target[0] = static_cast<char>(0xE0 | (code_point >> 12));
    target[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    target[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  target[0] = static_cast<char>(0xF0 | (code_point >> 18));
  target[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  target[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  target[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}
