#include <cerrno>

#include "app/driver.h"
#include "app/file_error_handler.h"
#include "app/program.h"

int RunProgram(Terminal& terminal, FileSystem& files, std::string_view command_text) {
  Program program(terminal, files);
  try {
    try {
      DriveProgram(program, command_text);
    } catch (const RunError& error) {
      TakeRunError(program, error);
    } catch (const ProgramEnd&) {
      throw;
    } catch (...) {
      // Nothing else is thrown by design; should it happen (memory exhausted), the run still
      // ends through the recovery, which undoes the rewrite and gives back the terminal.
      TakeRunError(program, SystemRunError(Operation::kUnexpected, ENOMEM));
    }
  } catch (const ProgramEnd&) {
  }
  return 0;
}
