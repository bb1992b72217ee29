#include "app/file_error_handler.h"

#include <cstdio>

#include "app/error_stream.h"
#include "app/failure_reason.h"
#include "console/console.h"
#include "console/terminal.h"

namespace {

constexpr std::string_view MODULE_NAME = "QUORVELT";
// Long enough to read the report before a key typed ahead could end it.
constexpr int kReportPauseMs = 500;

// The fatal report waits for a key only where both standard streams are the console.
bool ReportWaitsForKey(const Terminal& terminal) {
  return terminal.InputIsConsole() && terminal.OutputIsConsole();
}

// The keyboard goes back before the run's last message, unless the report's key wait is still
// to come.
void GiveKeyboardBackUnlessAKeyWaitFollows(ErrorEnd end, bool report_follows) {
  if (!report_follows || !ReportWaitsForKey(end.terminal)) end.console.GiveKeyboardBack();
}

// Standard output first, so that on a terminal the reason comes right under what it explains.
void TellWhy(ErrorEnd end, const RunError& error) {
  end.terminal.Flush();
  end.errors.Write(FailureReason(error, end.rewrite.names, end.given_name, end.reason));
}

}  // namespace

void TakeRunError(ErrorEnd end, const RunError& error) {
  switch (end.recovery.state()) {
    case RecoveryState::Armed:
      return HandleFileError(end, error);
    case RecoveryState::Disarmed:
      GiveKeyboardBackUnlessAKeyWaitFollows(end, true);
      TellWhy(end, error);
      return ReportFatalError(end, error);
    case RecoveryState::Handling:
      // The handler's own failure: its report names it; the reason told is the first error's.
      return ReportFatalError(end, error);
  }
}

void HandleFileError(ErrorEnd end, const RunError& error) {
  end.recovery.BeginHandling();
  RewriteState& rewrite = end.rewrite;
  // The user's data first: until it is back under its own name, nothing else is undone, and
  // the directory file stays locked so that no other run finds it half moved. A sorted file
  // that has taken the name is let go of first: where names of open files stay, the backup
  // could not be renamed over it, and under its own name there is nothing of it to delete.
  if (rewrite.swap.state() == NameSwap::State::kReplaced) rewrite.work.CloseIfOpen();
  if (const Status undone = rewrite.swap.Undo(); !undone.ok()) {
    GiveKeyboardBackUnlessAKeyWaitFollows(end, true);
    TellWhy(end, error);
    return TakeRunError(end, undone.error());
  }
  const Status discarded = rewrite.work.Discard();
  rewrite.work.CloseIfOpen();
  const Status closed = rewrite.directory.CloseIfOpen();
  // The files are in order: a stalled terminal or a full pipe must not keep a termination
  // signal waiting.
  end.terminal.ReleaseTerminationSignals();
  GiveKeyboardBackUnlessAKeyWaitFollows(end, !discarded.ok() || !closed.ok());
  // The message as users and their scripts know it, spelling included.
  end.console.ConsoleWriteLine("File error occured...aborting");
  TellWhy(end, error);
  if (!discarded.ok()) return TakeRunError(end, discarded.error());
  if (!closed.ok()) return TakeRunError(end, closed.error());
}

void ReportFatalError(ErrorEnd end, const RunError& error) {
  // Without a key wait, whoever called gave the keyboard back before the first line of the end.
  Terminal& terminal = end.terminal;
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X",
                static_cast<unsigned>(error.operation) & 0xFFFFu,
                static_cast<unsigned>(ReportedNumber(error)) & 0xFFFFu);
  terminal.Write("\r\n");
  terminal.Write(error.message);
  terminal.Write(" in line No line number in module ");
  terminal.Write(MODULE_NAME);
  terminal.Write(" at address ");
  terminal.Write(location);
  terminal.Write("\r\n");
  (void)end.rewrite.directory.CloseIfOpen();
  end.rewrite.work.CloseIfOpen();

  if (ReportWaitsForKey(terminal)) {
    terminal.Write("\r\nHit any key to return to system");
    terminal.Flush();
    // Nothing is left to undo: a termination signal may end the wait.
    terminal.ReleaseTerminationSignals();
    terminal.Pause(kReportPauseMs);
    end.console.DiscardTypedAhead();
    (void)end.console.PollKey();
    end.console.GiveKeyboardBack();
    terminal.Write("\r\n");
  }
}
