#include "app/command_text.h"

#include <algorithm>

#include "console/ascii_upper.h"
#include "console/console.h"

std::string PrepareTypedText(std::string_view tail) {
  tail.remove_prefix(std::min(tail.find_first_not_of(' '), tail.size()));
  return std::string(tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2))));
}

std::string PrepareCommandText(std::string_view tail) { return AsciiUpper(PrepareTypedText(tail)); }

std::optional<std::string> GetDirectoryName(Console& console, std::string_view command_text) {
  if (command_text.empty()) {
    console.ConsoleWriteLine("");
    console.ConsoleWriteLine("Usage: QUORVELT <directory file>");
    console.ConsoleWriteLine("");
    console.ConsoleWriteLine(" <directory file> = PROCOMM+ directory file name");
    return std::nullopt;
  }
  return std::string(command_text.substr(0, command_text.find_first_of(" \t")));
}
