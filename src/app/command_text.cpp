#include "app/command_text.h"

#include <algorithm>

#include "console/console.h"
#include "text/ascii_upper.h"

namespace {

std::string_view Prepared(std::string_view tail) {
  tail.remove_prefix(std::min(tail.find_first_not_of(' '), tail.size()));
  return tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
}

}  // namespace

CommandText::CommandText(std::string_view tail)
    : typed_(Prepared(tail)), shown_(AsciiUpper(typed_)) {}

std::optional<GivenName> GetDirectoryName(Console& console, const CommandText& command_text) {
  if (command_text.shown().empty()) {
    console.GiveKeyboardBack();
    console.ConsoleWriteLine("");
    console.ConsoleWriteLine("Usage: QUORVELT <directory file>");
    console.ConsoleWriteLine("");
    console.ConsoleWriteLine(" <directory file> = PROCOMM+ directory file name");
    return std::nullopt;
  }
  const GivenName text(command_text.typed(), command_text.shown());
  return text.Part(0, text.shown().find_first_of(" \t"));
}
