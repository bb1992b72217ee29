#include "app/file_error_handler.h"

#include <cstdio>

#include "app/program.h"
#include "console/terminal.h"

namespace {

constexpr std::string_view MODULE_NAME = "QUORVELT";
// Long enough to read the report before a key typed ahead could end it.
constexpr int kReportPauseMs = 500;

}  // namespace

void TakeRunError(Program& program, const RunError& error) {
  if (program.recovery.state() == RecoveryState::Armed) HandleFileError(program);
  ReportFatalError(program, error);
}

void HandleFileError(Program& program) {
  program.recovery.BeginHandling();
  // The message as users and their scripts know it, spelling included.
  program.console.ConsoleWriteLine("File error occured...aborting");
  try {
    const std::optional<RunError> close_failure = program.directory.CloseIfOpen();
    // The user's data first: until it is back under its own name, nothing else is undone.
    program.directory.RestoreBackup();
    if (close_failure) throw *close_failure;
    program.work.Discard();
  } catch (const RunError& error) {
    ReportFatalError(program, error);
  }
  program.console.EndProgram();
}

void ReportFatalError(Program& program, const RunError& error) {
  Terminal& terminal = program.terminal;
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X",
                static_cast<unsigned>(error.operation) & 0xFFFFu,
                static_cast<unsigned>(error.system_error) & 0xFFFFu);
  terminal.Write("\r\n");
  terminal.Write(error.message);
  terminal.Write(" in line No line number in module ");
  terminal.Write(MODULE_NAME);
  terminal.Write(" at address ");
  terminal.Write(location);
  terminal.Write("\r\n");
  program.files.CloseAll();

  if (terminal.InputIsConsole() && terminal.OutputIsConsole()) {
    terminal.Write("\r\nHit any key to return to system");
    terminal.Flush();
    // Nothing is left to undo: a termination signal may end the wait.
    terminal.ReleaseTerminationSignals();
    terminal.Pause(kReportPauseMs);
    program.console.DiscardTypedAhead();
    program.console.PollKey();
    terminal.Write("\r\n");
  }
  program.console.EndProgram();
}
