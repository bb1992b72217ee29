#pragma once

#include <string>

// The command tail of this process, before it is prepared (PrepareTypedText,
// PrepareCommandText). POSIX: the arguments after the program name joined by single blanks.
// Windows: the command line after the program name, in the user's own spacing, as UTF-8; the
// arguments are not used.
std::string GetCommandTail(int argc, const char* const* argv);
