#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "app/file_error_handler.h"
#include "app/program.h"
#include "app/run_storage.h"
#include "confirmed_run.h"
#include "console/console.h"
#include "directory_images.h"
#include "fake_error_stream.h"
#include "fake_terminal.h"
#include "program_output.h"

namespace {

bool Has(const std::vector<std::string>& events, std::string_view event) {
  return std::ranges::find(events, event) != events.end();
}

// The events from the key wait's discarding on.
std::vector<std::string> FromDiscard(const std::vector<std::string>& events) {
  const auto discard = std::ranges::find(events, "discard");
  return {discard, events.end()};
}

struct Streams {
  bool input_is_console;
  bool output_is_console;
};

void PrintTo(const Streams& streams, std::ostream* out) {
  *out << "input " << (streams.input_is_console ? "console" : "redirected") << ", output "
       << (streams.output_is_console ? "console" : "redirected");
}

class FatalReport : public testing::TestWithParam<Streams> {};

// A step-1 failure leaves no work file to delete, so the handler's deletion is reported.
TEST_P(FatalReport, WaitsForAKeyOnlyWhenBothStreamsAreTheConsole) {
  const bool console = GetParam().input_is_console && GetParam().output_is_console;
  Disk disk;
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  disk.files.FailNth(FileCall::kOpen, 1, EIO);
  FakeTerminal terminal;
  terminal.input_is_console = GetParam().input_is_console;
  terminal.output_is_console = GetParam().output_is_console;

  const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR", {"Y", "k"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.allocations, 0u);
  EXPECT_EQ(run.shown,
            std::string(kErrorLine) + ::FatalReport("File not found", "000F:0002", console));
  EXPECT_EQ(Has(terminal.events, "discard"), console);
  EXPECT_EQ(std::ranges::count_if(terminal.events,
                                  [](const std::string& e) { return e.starts_with("pause"); }),
            console ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Redirection, FatalReport,
                         testing::Values(Streams{true, true}, Streams{true, false},
                                         Streams{false, true}, Streams{false, false}));

// Keys typed before the report are discarded: the wait needs a key typed after it.
// The console may hold such keys already read from the terminal, beyond the answer.
TEST(FatalReportKeyWait, IsNotEndedByAKeyTypedAhead) {
  Disk disk;
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  disk.files.FailNth(FileCall::kOpen, 1, EIO);
  FakeTerminal terminal;

  RunWithKeys(disk, terminal, "PHONES.DIR", {"Yx", "k"});

  const std::vector<std::string> after = FromDiscard(terminal.events);
  EXPECT_TRUE(Has(after, "wait")) << "the key wait took a key typed before the report";
}

TEST(FatalReportBeforeArming, ShowsNoHandlerLine) {
  FakeTerminal terminal;
  // Nothing typed ahead, then the key.
  terminal.bursts = {"", "k"};
  Disk disk;
  Console console(terminal);
  Recovery recovery;
  const auto storage = std::make_unique<RunStorage>();
  RewriteState rewrite(disk.files, storage->rewrite);
  FakeErrorStream errors(terminal);

  TakeRunError({console, terminal, errors, recovery, rewrite, storage->reason},
               SystemRunError(Operation::kUnexpected, ENOMEM));

  EXPECT_EQ(terminal.output, ::FatalReport("Device I/O error", "0012:000C"));
  // The reason comes first, on standard error.
  EXPECT_EQ(errors.written, "quorvelt: Cannot allocate memory\n");
  EXPECT_EQ(errors.output_before, std::vector<std::size_t>{0});
  EXPECT_TRUE(disk.files.Calls().empty());
  // The keyboard waits for the key, then goes back before the last line break.
  EXPECT_EQ(terminal.output_at_keyboard_back, terminal.output.size() - 2);
}

// Without a key wait, the keyboard goes back before the reason and the report.
TEST(FatalReportBeforeArming, GivesTheKeyboardBackFirstWithoutAKeyWait) {
  FakeTerminal terminal;
  terminal.output_is_console = false;
  Disk disk;
  Console console(terminal);
  Recovery recovery;
  const auto storage = std::make_unique<RunStorage>();
  RewriteState rewrite(disk.files, storage->rewrite);
  FakeErrorStream errors(terminal);

  TakeRunError({console, terminal, errors, recovery, rewrite, storage->reason},
               SystemRunError(Operation::kUnexpected, ENOMEM));

  EXPECT_EQ(terminal.output, ::FatalReport("Device I/O error", "0012:000C", false));
  EXPECT_EQ(terminal.output_at_keyboard_back, 0u);
  EXPECT_LT(std::ranges::find(terminal.events, "keyboard back"),
            std::ranges::find(terminal.events, "stderr"));
}

}  // namespace
