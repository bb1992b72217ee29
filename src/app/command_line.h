#pragma once

#include <string>

// The prepared command text (PrepareCommandText) of this process. POSIX: the arguments after
// the program name joined by single blanks. Windows: the command line after the program name,
// in the user's own spacing, as UTF-8; the arguments are not used.
std::string GetCommandText(int argc, const char* const* argv);
