#pragma once

#include <string_view>

#include "app/directory_file.h"
#include "app/recovery.h"
#include "app/work_file.h"
#include "console/console.h"

class FileSystem;
class Terminal;

// One run's services and state, reachable from every way the run can end.
struct Program {
  Program(Terminal& terminal_in, FileSystem& files_in)
      : terminal(terminal_in),
        files(files_in),
        console(terminal_in, files_in),
        directory(files_in),
        work(files_in) {}

  Terminal& terminal;
  FileSystem& files;
  Console console;
  Recovery recovery;
  DirectoryFile directory;
  WorkFile work;
};

// Runs the program on a prepared command text and gives its exit status, which is 0 on
// every path.
int RunProgram(Terminal& terminal, FileSystem& files, std::string_view command_text);
