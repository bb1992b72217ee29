#include "confirmed_run.h"

#include "allocation_counter.h"
#include "app/program.h"
#include "program_output.h"
#include "signal_hold_check.h"

RunOutcome RunWithKeys(Disk& disk, FakeTerminal& terminal, std::string_view command,
                       std::vector<std::string> bursts) {
  terminal.bursts = std::move(bursts);
  terminal.count_allocations_from_burst = 0;
  JournalFileCalls(disk.files, terminal);
  RunOutcome outcome;
  outcome.status = RunProgram(terminal, disk.files, command);
  outcome.allocations = allocation_count::Stop();
  outcome.shown = AfterQuestion(terminal.output);
  return outcome;
}
