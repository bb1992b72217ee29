#pragma once

#include <string_view>

class FileSystem;
class Terminal;

// Runs the program on a prepared command text and gives its exit status, which is 0 on
// every path.
int RunProgram(Terminal& terminal, FileSystem& files, std::string_view command_text);
