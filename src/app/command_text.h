#pragma once

#include <optional>
#include <string>
#include <string_view>

class Console;

// The command text from the command tail as the platform holds it: leading blanks dropped (a
// leading tab kept), cut at a carriage return or byte 0, and a-z raised to A-Z. No length limit:
// a cut name would point at another file.
std::string PrepareCommandText(std::string_view text);

// The directory file name: the command text up to its first blank or tab. An empty command
// text writes the usage text and gives no name: the run ends there.
std::optional<std::string> GetDirectoryName(Console& console, std::string_view command_text);
