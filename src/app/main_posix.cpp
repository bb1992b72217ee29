#include "app/command_line.h"
#include "app/file_system_posix.h"
#include "app/program.h"
#include "console/process_setup.h"
#include "console/terminal_posix.h"

int main(int argc, char** argv) {
  PrepareProcess();
  PosixTerminal terminal;
  PosixFileSystem files;
  return RunProgram(terminal, files, GetCommandText(argc, argv));
}
