#pragma once

#include "app/run_error.h"

struct Program;

// Sends an error where the recovery state says: to the file-error handler while armed, to
// the fatal report otherwise. Ends the program.
[[noreturn]] void TakeRunError(Program& program, const RunError& error);

// Writes the one line the user sees of a file error, puts the directory file back under its
// own name if the rewrite had moved it, closes every file, deletes the work file and ends the
// program. A failure of its own goes to the fatal report.
[[noreturn]] void HandleFileError(Program& program);

// The report of an error that the handler does not take. Ends the program.
[[noreturn]] void ReportFatalError(Program& program, const RunError& error);
