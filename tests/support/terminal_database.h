#pragma once

#include <string>

// Where the system's terminal database may keep its entries, one folder per first letter.
inline constexpr const char* TERMINAL_DATABASE_DIRECTORIES[] = {"/etc/terminfo", "/lib/terminfo",
                                                                "/usr/share/terminfo"};

// Whether the database has an entry of this name, seen from the files, not through the library.
bool TerminalEntryInstalled(const std::string& name);
