#pragma once

#include <string_view>

// The command tail of a Windows command line: what follows the program name, which ends at the
// first blank or tab outside double quotes, as Windows' own start-up code takes it. The tail
// keeps the user's spacing, the blank after the name included.
std::wstring_view CommandTail(std::wstring_view command_line);
