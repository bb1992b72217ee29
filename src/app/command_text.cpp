#include "app/command_text.h"

#include "console/ascii_upper.h"
#include "console/console.h"

std::string GetCommandText(int argc, const char* const* argv) {
  return AsciiUpper(GetTypedCommandText(argc, argv));
}

std::string GetTypedCommandText(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  std::string_view text = joined;
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  return std::string(text.substr(0, text.find_first_of(std::string_view("\r\0", 2))));
}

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
