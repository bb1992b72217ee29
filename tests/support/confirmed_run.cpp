#include "confirmed_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "allocation_counter.h"
#include "app/command_text.h"
#include "app/program.h"
#include "app/run_storage.h"
#include "fake_error_stream.h"
#include "program_output.h"
#include "signal_hold_check.h"

RunOutcome RunWithKeys(Disk& disk, FakeTerminal& terminal, std::string_view command,
                       std::vector<std::string> bursts) {
  return RunWithKeys(disk.files, terminal, command, std::move(bursts));
}

RunOutcome RunWithKeys(FaultInjector& files, FakeTerminal& terminal, std::string_view command,
                       std::vector<std::string> bursts) {
  terminal.bursts = std::move(bursts);
  terminal.count_allocations_from_burst = 0;
  JournalFileCalls(files, terminal);
  FakeErrorStream errors(terminal);
  const CommandText command_text(command);
  const auto storage = std::make_unique<RunStorage>();
  RunOutcome outcome;
  outcome.status = RunProgram(terminal, files, errors, *storage, command_text);
  outcome.allocations = allocation_count::Stop();
  outcome.shown = AfterQuestion(terminal.output);
  outcome.errors = errors.written;
  if (!errors.output_before.empty()) outcome.output_before_errors = errors.output_before.front();
  return outcome;
}

void ExpectReasonInPlace(const RunOutcome& run, const FakeTerminal& terminal) {
  if (run.shown == kCompletion || run.shown == kAborted) {
    EXPECT_EQ(run.errors, "") << "standard error written on a run that did not fail";
    return;
  }
  ASSERT_TRUE(run.errors.starts_with("quorvelt: ")) << run.errors;
  EXPECT_EQ(std::ranges::count(run.errors, '\n'), 1) << run.errors;
  EXPECT_TRUE(run.errors.ends_with('\n')) << run.errors;
  const std::string before = terminal.output.substr(0, run.output_before_errors);
  const std::string after = terminal.output.substr(run.output_before_errors);
  EXPECT_TRUE(before.ends_with(kErrorLine) || before.ends_with(kQuestionLine)) << before;
  const bool report_follows =
      after.starts_with("\r\n") && after.find(" in line No line number") != std::string::npos;
  EXPECT_TRUE(after.empty() || report_follows) << after;
  const auto written = std::ranges::find(terminal.events, "stderr");
  ASSERT_NE(written, terminal.events.end());
  EXPECT_NE(written, terminal.events.begin());
  EXPECT_EQ(*(written - 1), "flush") << "standard output was not flushed first";
}
