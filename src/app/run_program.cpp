#include <cerrno>
#include <new>

#include "app/driver.h"
#include "app/file_error_handler.h"
#include "app/program.h"
#include "console/console.h"

int RunProgram(Terminal& terminal, FileSystem& files, std::string_view command_text) {
  Console console(terminal);
  Recovery recovery;
  RewriteState rewrite(files);
  const ErrorEnd end{console, terminal, recovery, rewrite};
  try {
    DriveProgram(end, files, command_text);
  } catch (const std::bad_alloc&) {
    // Only the steps before the answer allocate, and they move no file: the report says so.
    ReportFatalError(end, SystemRunError(Operation::kUnexpected, ENOMEM));
  }
  // The one end of every run.
  (void)rewrite.directory.CloseIfOpen();
  rewrite.work.CloseIfOpen();
  console.EndProgram();
  return 0;
}
