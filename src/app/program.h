#pragma once

#include <string_view>

class ErrorStream;
class FileSystem;
class Terminal;

// Runs the program on a prepared command text and gives its exit status, which is 0 on
// every path. `typed_text` is the same text before upper-casing (PrepareTypedText).
int RunProgram(Terminal& terminal, FileSystem& files, ErrorStream& errors,
               std::string_view command_text, std::string_view typed_text);
