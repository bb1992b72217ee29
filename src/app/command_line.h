#pragma once

#include <string>

// The command tail of this process, before it is prepared (CommandText): the arguments after the
// program name joined by single blanks. POSIX: as the shell gave them. Windows: as the C runtime
// takes them from the command line (quotes undone, JoinCrtArguments), in UTF-8.
std::string GetCommandTail(int argc, const char* const* argv);
