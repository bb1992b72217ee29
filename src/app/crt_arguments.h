#pragma once

#include <string>
#include <string_view>

// The arguments of a Windows command tail (what follows the program name) as the C runtime
// that the program starts with, msvcrt.dll, takes them apart, joined by single blanks: the
// text that a POSIX shell's arguments give on Linux, ready to be prepared the same way.
//
// The runtime's rules: blanks and tabs outside double quotes part the arguments; a double quote
// begins or ends a quoted part, which may sit inside an argument; inside one, two double quotes
// are one literal quote and end the quoted part; 2n backslashes before a double quote are n
// backslashes and the quote does its work, 2n+1 are n backslashes and a literal quote;
// backslashes before anything else are themselves. An empty quoted argument ("") is an
// argument, as it is on Linux.
std::string JoinCrtArguments(std::string_view command_tail);
