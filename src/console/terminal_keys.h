#pragma once

#include <vector>

#include "console/key_decoder.h"

// The key strings of the terminal type named terminal_name, as the system's terminal database
// has them, each string once (a known key rather than an unknown one). Empty, and silent, when
// the name is null, empty or not in the database, or there is no database. Allocates: it belongs
// to the start of a run.
std::vector<TerminalKey> LoadTerminalKeys(const char* terminal_name);
