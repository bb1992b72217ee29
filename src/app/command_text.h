#pragma once

#include <optional>
#include <string>
#include <string_view>

class Console;

// The command tail as the platform holds it, prepared as typed: leading blanks dropped (a
// leading tab kept), cut at a carriage return or byte 0. No length limit: a cut name would
// point at another file. The file is looked for in this, the user's own spelling, first.
std::string PrepareTypedText(std::string_view tail);

// The command text: the typed text with a-z raised to A-Z, byte for byte as long, with its
// blanks and tabs in the same places.
std::string PrepareCommandText(std::string_view tail);

// The directory file name: the command text up to its first blank or tab. An empty command
// text writes the usage text and gives no name: the run ends there.
std::optional<std::string> GetDirectoryName(Console& console, std::string_view command_text);
