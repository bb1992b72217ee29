#pragma once

#include <optional>
#include <string>
#include <string_view>

class Console;

// The command text: the arguments after the program name joined by single blanks, then
// prepared: leading blanks dropped (a leading tab kept), cut at a carriage return or byte 0,
// and a-z raised to A-Z. No length limit: a cut name would point at another file.
std::string GetCommandText(int argc, const char* const* argv);

// The same text as typed, a-z not raised: the file is looked for in the user's own spelling
// first. Byte for byte as long as the command text, with its blanks and tabs in the same places.
std::string GetTypedCommandText(int argc, const char* const* argv);

// The directory file name: the command text up to its first blank or tab. An empty command
// text writes the usage text and gives no name: the run ends there.
std::optional<std::string> GetDirectoryName(Console& console, std::string_view command_text);
