#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fake_terminal.h"
#include "fault_injector.h"
#include "memory_file_system.h"

// A disk in memory and the seam the program sees of it, which can fail any call.
struct Disk {
  MemoryFileSystem memory;
  FaultInjector files{memory};
};

struct RunOutcome {
  int status = -1;
  // What the program wrote after its question.
  std::string shown;
  // Heap allocations from the answer to the end of the run.
  std::size_t allocations = 0;
  // What the program wrote to standard error, and how much of what it wrote to standard
  // output came before that.
  std::string errors;
  std::size_t output_before_errors = 0;
};

// Runs the program with the keys given (the answer first, then a key for a report's wait),
// every file call entered among the terminal's events. The command is as typed; the program
// is given it upper-cased as well, as main does.
RunOutcome RunWithKeys(Disk& disk, FakeTerminal& terminal, std::string_view command,
                       std::vector<std::string> bursts = {"y", "k"});
// The same through a seam of the caller's own, as a second run on the same disk has.
RunOutcome RunWithKeys(FaultInjector& files, FakeTerminal& terminal, std::string_view command,
                       std::vector<std::string> bursts = {"y", "k"});

// Standard error holds one line beginning "quorvelt: " exactly when the run failed, written
// once standard output was flushed, right after the handler's line (or the question, when the
// handler could not write its line) and before any fatal report.
void ExpectReasonInPlace(const RunOutcome& run, const FakeTerminal& terminal);
