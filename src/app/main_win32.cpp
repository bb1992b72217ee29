#include "app/command_line.h"
#include "app/error_stream.h"
#include "app/program.h"
#include "app/run_storage.h"
#include "console/process_setup.h"
#include "console/terminal_win32.h"
#include "files/file_system_win32.h"

int main(int argc, char** argv) {
  PrepareProcess();
  Win32Terminal terminal;
  Win32FileSystem files;
  StandardError errors;
  const CommandText command_text = GetCommandText(argc, argv);
  // Made before the answer, outside the stack: the table and the rooms for names and
  // attributes. Constant-initialized, so its pages are touched only as the run uses them.
  static constinit RunStorage storage;
  return RunProgram(terminal, files, errors, storage, command_text);
}
