#pragma once

#include "app/reason_line.h"
#include "app/recovery.h"
#include "rewrite/rewrite_state.h"
#include "rewrite/run_error.h"

class Console;
class ErrorStream;
class Terminal;

// What the ends of a run after an error work on: the console and its terminal, standard error,
// where the recovery stands and how far the rewrite got.
struct ErrorEnd {
  Console& console;
  Terminal& terminal;
  ErrorStream& errors;
  Recovery& recovery;
  RewriteState& rewrite;
  // Where the reason for a failure is put together.
  ReasonLine& reason;
  // The directory file's name as typed, once known: the reason names it when the rewrite could
  // not take it (too long for any system).
  std::string_view given_name = {};
};

// Sends an error where the recovery state says: to the file-error handler while armed, to
// the fatal report otherwise. Returns once the run's files are dealt with; the caller ends it.
// The first error of a run is also told on standard error, in plain words, before any report.
void TakeRunError(ErrorEnd end, const RunError& error);

// Puts the directory file back under its own name as it was, deletes the work file, closes
// the directory file, then writes the one line the user sees of a file error and says on
// standard error why. A failure of its own goes to the fatal report, and the line is written
// only once the directory file is back.
void HandleFileError(ErrorEnd end, const RunError& error);

// The report of an error that the handler does not take. Closes the files; nothing is deleted.
void ReportFatalError(ErrorEnd end, const RunError& error);
