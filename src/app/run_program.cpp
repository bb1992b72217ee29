#include <cerrno>
#include <new>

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
  try {
    DriveProgram(end, command_text);
  } catch (const std::bad_alloc&) {
    // Only the steps before the answer allocate, and they move no file: the report says so.
    TakeRunError(end, SystemRunError(Operation::kUnexpected, ENOMEM));
  }
  // The one end of every run.
  (void)rewrite.directory.CloseIfOpen();
  rewrite.work.CloseIfOpen();
  console.EndProgram();
  return 0;
}
