#pragma once

class CommandText;
class ErrorStream;
class FileSystem;
class Terminal;
struct RunStorage;

// Runs the program on a prepared command text and gives its exit status, which is 0 on
// every path. `storage` is all the run works in from the answer on, made by the caller so that
// nothing is allocated then.
int RunProgram(Terminal& terminal, FileSystem& files, ErrorStream& errors, RunStorage& storage,
               const CommandText& command_text);
