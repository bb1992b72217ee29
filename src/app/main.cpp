#include "app/command_text.h"
#include "app/error_stream.h"
#include "app/file_system_posix.h"
#include "app/program.h"
#include "console/process_setup.h"
#include "console/terminal_posix.h"

int main(int argc, char** argv) {
  PrepareProcess();
  PosixTerminal terminal;
  PosixFileSystem files;
  StandardError errors;
  return RunProgram(terminal, files, errors, GetCommandText(argc, argv),
                    GetTypedCommandText(argc, argv));
}
