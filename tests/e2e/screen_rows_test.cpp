// What a person sees on an 80 by 25 terminal: the rows of each kind of run, read back from a
// real terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "e2e/dialogue_text.h"
#include "e2e/directory_fixture.h"
#include "e2e/program_on_screen.h"
#include "e2e/same_bytes.h"
#include "e2e/wait_until.h"
#include "scratch_dir.h"

namespace e2e {
namespace {

struct RowsCase {
  const char* label;
  std::vector<std::string> arguments;
  std::vector<std::string> keys;
  // Rows 4 on; rows 1 to 3 are the banner, and every row after these is empty.
  std::vector<std::string> rows;
  std::vector<std::string> environment = {};
};

void PrintTo(const RowsCase& run, std::ostream* out) { *out << run.label; }

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

const std::string kName62 = Repeat('L', 58) + ".DIR";
const std::string kName63 = Repeat('M', 59) + ".DIR";
const std::string kName80 = Repeat('E', 76) + ".DIR";
const std::string kName100 = Repeat('W', 96) + ".DIR";
// 35 characters, 66 bytes: 31 Cyrillic letters and ".DIR".
const std::string kCyrillicName = [] {
  std::string name;
  for (int i = 0; i < 31; ++i) name += "\xd0\x96";
  return name + ".DIR";
}();

const RowsCase kRowsCases[] = {
    {"Confirmed",
     {"PHONES.DIR"},
     {"y"},
     {"", "Directory chosen: PHONES.DIR", "", std::string(kQuestion), "", std::string(kComplete)}},
    {"AnswerN",
     {"PHONES.DIR"},
     {"n"},
     {"", "Directory chosen: PHONES.DIR", "", std::string(kQuestion), std::string(kAborted)}},
    {"NoArgument", {}, {}, {"", "", std::string(kUsageLine), "", std::string(kUsageDetail)}},
    // Ends exactly in column 80; the line break after it leaves no empty row.
    {"NameOf62EndsInColumn80",
     {kName62},
     {"n"},
     {"", std::string(kChosen) + kName62, "", std::string(kQuestion), std::string(kAborted)}},
    // Does not fit after the 18 characters: starts on the row below, which the blank ends.
    {"NameOf63StartsOnTheNextRow",
     {kName63},
     {"n"},
     {"", std::string(kChosen), kName63, "", std::string(kQuestion), std::string(kAborted)}},
    // Fills its own row to column 80; the line break after it again leaves no empty row.
    {"NameOf80FillsARow",
     {kName80},
     {"n"},
     {"", std::string(kChosen), kName80, "", std::string(kQuestion), std::string(kAborted)}},
    {"NameOver80ContinuesOnAFurtherRow",
     {kName100},
     {"n"},
     {"", std::string(kChosen), kName100.substr(0, 80), kName100.substr(80), "",
      std::string(kQuestion), std::string(kAborted)}},
    // On a UTF-8 terminal the name takes 35 columns after the 18: it fits on the row.
    {"CyrillicNameFitsInColumns",
     {kCyrillicName},
     {"n"},
     {"", std::string(kChosen) + kCyrillicName, "", std::string(kQuestion), std::string(kAborted)},
     {"LC_ALL=C.UTF-8"}},
    // In a locale of bytes its 66 bytes do not fit after the 18, and it starts a row below.
    {"CyrillicNameByBytesElsewhere",
     {kCyrillicName},
     {"n"},
     {"", std::string(kChosen), kCyrillicName, "", std::string(kQuestion), std::string(kAborted)},
     {"LC_ALL=C"}},
};

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(work_);
    MakeDirectory(meta_);
  }

  ScratchDir scratch_;
  std::string work_ = scratch_ / "work";
  std::string meta_ = scratch_ / "meta";
};

class ScreenRows : public ScreenTest, public testing::WithParamInterface<RowsCase> {};

// The rows expected on the screen, with row 2 (the version notice, our own text) as shown.
std::vector<std::string> ExpectedScreen(const std::vector<std::string>& shown,
                                        const std::vector<std::string>& from_row_4) {
  std::vector<std::string> rows = {std::string(kTitleLine), shown.at(1), std::string(kPurposeLine)};
  rows.insert(rows.end(), from_row_4.begin(), from_row_4.end());
  rows.resize(kScreenRows);
  return rows;
}

TEST_P(ScreenRows, ShowsEachRowOfTheRun) {
  const RowsCase& run = GetParam();
  const DirectoryPair directory = ScrambledDirectory();
  WriteFile(work_ + "/PHONES.DIR", directory.unsorted);

  ProgramOnScreen program(work_, meta_,
                          {.arguments = run.arguments, .environment = run.environment});
  if (!run.keys.empty()) {
    ASSERT_TRUE(program.WaitForText(kQuestion)) << ShowRows(program.Rows());
    program.SendKeys(run.keys);
  }
  const std::optional<int> status = program.WaitForEnd();
  const std::vector<std::string> rows = program.Rows();
  ASSERT_EQ(status, 0) << ShowRows(rows);

  EXPECT_FALSE(rows[1].empty()) << "the version notice is missing\n" << ShowRows(rows);
  EXPECT_EQ(ShowRows(rows), ShowRows(ExpectedScreen(rows, run.rows)));
  const bool confirmed = run.keys == std::vector<std::string>{"y"};
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"),
                        confirmed ? directory.sorted : directory.unsorted));
}

INSTANTIATE_TEST_SUITE_P(RunKinds, ScreenRows, testing::ValuesIn(kRowsCases),
                         [](const auto& info) { return std::string(info.param.label); });

class ScreenFailure : public ScreenTest {};

// A failure before the work file exists: the handler's line, right under it the reason from
// standard error, then the fatal report of its deletion and the wait for a key, which the next
// key ends.
TEST_F(ScreenFailure, ShowsTheFatalReportAndWaitsForAKey) {
  ProgramOnScreen program(work_, meta_, {.arguments = {"MISSING.DIR"}});
  ASSERT_TRUE(program.WaitForText(kQuestion)) << ShowRows(program.Rows());
  program.SendKeys({"y"});
  ASSERT_TRUE(program.WaitForText(kKeyWait)) << ShowRows(program.Rows());
  EXPECT_FALSE(program.Ended()) << "the run ended without waiting for a key";

  // Keys typed while the report pauses are discarded; keep typing until one is taken.
  WaitUntil([&] {
    if (program.Ended()) return true;
    program.SendKeys({"Enter"});
    return false;
  });
  const std::optional<int> status = program.WaitForEnd();
  const std::vector<std::string> rows = program.Rows();
  ASSERT_EQ(status, 0) << ShowRows(rows);

  static const std::regex report(
      "File not found in line No line number in module QUORVELT at address "
      "[0-9A-F]{4}:[0-9A-F]{4}");
  EXPECT_TRUE(std::regex_match(rows[10], report)) << ShowRows(rows);
  std::vector<std::string> expected = {"",
                                       "Directory chosen: MISSING.DIR",
                                       "",
                                       std::string(kQuestion),
                                       std::string(kFileError),
                                       "quorvelt: MISSING.DIR: No such file or directory",
                                       "",
                                       rows[10],
                                       "",
                                       std::string(kKeyWait)};
  EXPECT_EQ(ShowRows(rows), ShowRows(ExpectedScreen(rows, expected)));
  EXPECT_EQ(program.SettingsAfter(), program.SettingsBefore());
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{});
}

// With either standard stream redirected the report does not wait for a key: the run ends
// by itself.
TEST_F(ScreenFailure, RedirectedInputSkipsTheKeyWait) {
  const std::string input = meta_ + "/in";
  WriteFile(input, "y");
  ProgramOnScreen program(work_, meta_, {.arguments = {"MISSING.DIR"}, .input_path = input});
  const std::optional<int> status = program.WaitForEnd();
  const std::vector<std::string> rows = program.Rows();
  ASSERT_EQ(status, 0) << ShowRows(rows);
  EXPECT_EQ(rows[7], kFileError) << ShowRows(rows);
  EXPECT_EQ(rows[8], "quorvelt: MISSING.DIR: No such file or directory") << ShowRows(rows);
  EXPECT_TRUE(std::regex_match(rows[10], std::regex("File not found in line .*")))
      << ShowRows(rows);
  EXPECT_EQ(rows[12], "") << ShowRows(rows);
  EXPECT_EQ(program.SettingsAfter(), program.SettingsBefore());
}

TEST_F(ScreenFailure, RedirectedOutputSkipsTheKeyWait) {
  const std::string output = meta_ + "/out";
  ProgramOnScreen program(work_, meta_, {.arguments = {"MISSING.DIR"}, .output_path = output});
  ASSERT_TRUE(WaitUntil(
      [&] { return Exists(output) && ReadFile(output).find(kQuestion) != std::string::npos; }));
  program.SendKeys({"y"});
  const std::optional<int> status = program.WaitForEnd();
  ASSERT_EQ(status, 0) << "the run waited for a key";
  const std::string written = ReadFile(output);
  const std::optional<std::string> after = AfterDialogue(written, "MISSING.DIR");
  ASSERT_TRUE(after) << written;
  const std::string line = std::string(kFileError) + "\r\n";
  ASSERT_EQ(after->substr(0, line.size()), line) << written;
  EXPECT_TRUE(IsFatalReport(after->substr(line.size()), "File not found")) << written;
  EXPECT_EQ(program.SettingsAfter(), program.SettingsBefore());
}

// With standard output redirected the screen is still cleared, and shows nothing else; the
// keys still come from the keyboard.
TEST_F(ScreenTest, RedirectedOutputLeavesTheScreenCleared) {
  const std::string output = meta_ + "/out";
  ProgramOnScreen program(work_, meta_, {.arguments = {"PHONES.DIR"}, .output_path = output});
  ASSERT_TRUE(WaitUntil(
      [&] { return Exists(output) && ReadFile(output).find(kQuestion) != std::string::npos; }));
  program.SendKeys({"n"});
  const std::optional<int> status = program.WaitForEnd();
  const std::vector<std::string> rows = program.Rows();
  ASSERT_EQ(status, 0) << ShowRows(rows);
  EXPECT_EQ(ShowRows(rows), ShowRows(std::vector<std::string>(kScreenRows)));

  const std::string written = ReadFile(output);
  EXPECT_EQ(AfterDialogue(written, "PHONES.DIR"), std::string(kAborted) + "\r\n") << written;
  EXPECT_EQ(program.SettingsAfter(), program.SettingsBefore());
}

// Nothing is left to undo while the report waits, so a termination signal ends the run there,
// by that signal, with the terminal given back.
TEST_F(ScreenFailure, TerminationDuringTheKeyWaitEndsTheRun) {
  ProgramOnScreen program(work_, meta_, {.arguments = {"MISSING.DIR"}});
  ASSERT_TRUE(program.WaitForText(kQuestion)) << ShowRows(program.Rows());
  const std::optional<pid_t> pid = program.WaitForPid();
  ASSERT_TRUE(pid);
  program.SendKeys({"y"});
  ASSERT_TRUE(program.WaitForText(kKeyWait)) << ShowRows(program.Rows());
  ASSERT_EQ(::kill(*pid, SIGTERM), 0);
  EXPECT_EQ(program.WaitForEnd(), 128 + SIGTERM) << ShowRows(program.Rows());
  EXPECT_EQ(program.SettingsAfter(), program.SettingsBefore());
}

}  // namespace
}  // namespace e2e
