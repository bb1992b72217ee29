// The terminal's settings after every end of a run, read with stty in the pane before and
// after the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>

#include "e2e/dialogue_text.h"
#include "e2e/on_screen_test_base.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

class TerminalRestore : public OnScreenTest {
 protected:
  // The pane's settings as another process reads them, while the program runs.
  static std::string SettingsNow(TmuxScreen& screen, bool readable) {
    ProcessRequest request;
    request.argv = {"/usr/bin/env", "stty", readable ? "-a" : "-g", "-F", screen.PaneTty()};
    const ProcessResult shown = RunProcess(request);
    EXPECT_TRUE(shown.ExitedWith(0)) << shown.errors;
    return readable ? shown.output : shown.output.substr(0, shown.output.find('\n'));
  }

  // While the question waits, keys come one at a time, unechoed, and Ctrl-C is a key: so
  // restoring the settings afterwards is not a matter of leaving them alone.
  static void ExpectProgramMode(ProgramOnScreen& program) {
    EXPECT_NE(SettingsNow(program.screen(), false), program.SettingsBefore());
    std::istringstream flags(SettingsNow(program.screen(), true));
    std::vector<std::string> words;
    for (std::string word; flags >> word;) words.push_back(word);
    for (const char* flag : {"-icanon", "-echo", "-isig"}) {
      EXPECT_NE(std::ranges::find(words, flag), words.end()) << flag << " not in force";
    }
  }
};

struct EndCase {
  const char* label;
  std::vector<std::string> arguments;
  std::optional<std::string> input;  // standard input from a file holding this, when set
  std::vector<std::string> keys;     // typed at the question
  std::string stty_setup = "";       // settings made before the run
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.label; }

class TerminalAfterEnd : public TerminalRestore, public testing::WithParamInterface<EndCase> {};

TEST_P(TerminalAfterEnd, IsAsBefore) {
  const EndCase& end = GetParam();
  std::string input_path;
  if (end.input) {
    input_path = meta_ + "/input";
    WriteFile(input_path, *end.input);
  }
  ProgramOnScreen program(
      work_, meta_,
      {.arguments = end.arguments, .input_path = input_path, .stty_setup = end.stty_setup});
  if (!end.keys.empty()) {
    ASSERT_TRUE(program.WaitForText(kQuestion)) << ShowRows(program.Rows());
    ExpectProgramMode(program);
    program.SendKeys(end.keys);
  }
  const std::optional<int> status = program.WaitForEnd();
  ASSERT_EQ(status, 0) << ShowRows(program.Rows());
  EXPECT_EQ(program.SettingsAfter(), program.SettingsBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalAfterEnd,
    testing::Values(EndCase{"AnswerN", {"PHONES.DIR"}, std::nullopt, {"n"}},
                    EndCase{"Confirmed", {"PHONES.DIR"}, std::nullopt, {"y"}},
                    EndCase{"Usage", {}, std::nullopt, {}},
                    // Whatever the user had is what comes back, not some sane default.
                    EndCase{"UnusualSettings",
                            {"PHONES.DIR"},
                            std::nullopt,
                            {"n"},
                            "-echoe -icrnl intr ^A erase ^H"},
                    // Standard input redirected, standard output still the terminal.
                    EndCase{"EndOfEmptyInput", {"PHONES.DIR"}, "", {}},
                    EndCase{"EndOfInputWithoutAnswer", {"PHONES.DIR"}, "x\nq\n", {}}),
    [](const auto& info) { return std::string(info.param.label); });

struct SignalCase {
  const char* label;
  int signal_number;
};

void PrintTo(const SignalCase& signal, std::ostream* out) { *out << signal.label; }

class TerminationAtQuestion : public TerminalRestore,
                              public testing::WithParamInterface<SignalCase> {};

// The run ends by the signal itself, so its caller sees what ended it, and the terminal is
// given back first.
TEST_P(TerminationAtQuestion, EndsByTheSignalWithTheTerminalRestored) {
  const int signal_number = GetParam().signal_number;
  ProgramOnScreen program(work_, meta_, {.arguments = {"PHONES.DIR"}});
  ASSERT_TRUE(program.WaitForText(kQuestion)) << ShowRows(program.Rows());
  const std::optional<pid_t> pid = program.WaitForPid();
  ASSERT_TRUE(pid);
  ExpectProgramMode(program);
  ASSERT_EQ(::kill(*pid, signal_number), 0);
  const std::optional<int> status = program.WaitForEnd();
  EXPECT_EQ(status, 128 + signal_number) << ShowRows(program.Rows());
  EXPECT_EQ(program.SettingsAfter(), program.SettingsBefore());
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationAtQuestion,
                         testing::Values(SignalCase{"Sigterm", SIGTERM},
                                         SignalCase{"Sighup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.label); });

// An interrupt, sent as a signal or typed, neither ends the dialogue nor answers it.
TEST_F(TerminalRestore, InterruptAtQuestionIsIgnored) {
  ProgramOnScreen program(work_, meta_, {.arguments = {"PHONES.DIR"}});
  ASSERT_TRUE(program.WaitForText(kQuestion)) << ShowRows(program.Rows());
  const std::optional<pid_t> pid = program.WaitForPid();
  ASSERT_TRUE(pid);
  ASSERT_EQ(::kill(*pid, SIGINT), 0);
  program.SendKeys({"C-c"});
  program.SendKeys({"n"});
  const std::optional<int> status = program.WaitForEnd();
  const std::vector<std::string> rows = program.Rows();
  ASSERT_EQ(status, 0) << ShowRows(rows);
  EXPECT_EQ(rows[6], kQuestion) << ShowRows(rows);
  EXPECT_EQ(rows[7], kAborted) << ShowRows(rows);
  EXPECT_EQ(program.SettingsAfter(), program.SettingsBefore());
}

}  // namespace
}  // namespace e2e
