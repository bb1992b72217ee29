#pragma once

#include "app/command_text.h"

// The command text of this process, from its command tail: the arguments after the program name
// joined by single blanks. POSIX: as the shell gave them. Windows: as the C runtime takes them
// from the command line (quotes undone, JoinCrtArguments), in UTF-8.
CommandText GetCommandText(int argc, const char* const* argv);
