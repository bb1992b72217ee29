#include "confirmed_run.h"

#include "allocation_counter.h"
#include "app/program.h"
#include "console/ascii_upper.h"
#include "fake_error_stream.h"
#include "program_output.h"
#include "signal_hold_check.h"

RunOutcome RunWithKeys(Disk& disk, FakeTerminal& terminal, std::string_view command,
                       std::vector<std::string> bursts) {
  terminal.bursts = std::move(bursts);
  terminal.count_allocations_from_burst = 0;
  JournalFileCalls(disk.files, terminal);
  FakeErrorStream errors(terminal);
  const std::string shown_command = AsciiUpper(command);
  RunOutcome outcome;
  outcome.status = RunProgram(terminal, disk.files, errors, shown_command, command);
  outcome.allocations = allocation_count::Stop();
  outcome.shown = AfterQuestion(terminal.output);
  outcome.errors = errors.written;
  if (!errors.output_before.empty()) outcome.output_before_errors = errors.output_before.front();
  return outcome;
}
