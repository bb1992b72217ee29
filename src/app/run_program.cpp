#include <cerrno>

#include "app/command_text.h"
#include "app/driver.h"
#include "app/file_error_handler.h"
#include "app/program.h"
#include "app/run_storage.h"
#include "console/console.h"

int RunProgram(Terminal& terminal, FileSystem& files, ErrorStream& errors, RunStorage& storage,
               const CommandText& command_text) {
  Console console(terminal);
  Recovery recovery;
  RewriteState rewrite(files, storage.rewrite);
  const ErrorEnd end{console, terminal, errors, recovery, rewrite, storage.reason};
  if (command_text.made()) {
    DriveProgram(end, command_text);
  } else {
    // Only the steps before the answer allocate, and they move no file: the report says so.
    TakeRunError(end, SystemRunError(Operation::kUnexpected, ENOMEM));
  }
  // The one end of every run.
  (void)rewrite.directory.CloseIfOpen();
  rewrite.work.CloseIfOpen();
  console.EndProgram();
  return 0;
}
