// The one-key answer at the question, typed on a real terminal.
#include <gtest/gtest.h>

#include "e2e/dialogue_text.h"
#include "e2e/directory_fixture.h"
#include "e2e/program_on_screen.h"
#include "e2e/same_bytes.h"
#include "e2e/wait_until.h"
#include "scratch_dir.h"

namespace e2e {
namespace {

class ScreenKeys : public testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(work_);
    MakeDirectory(meta_);
    WriteFile(work_ + "/PHONES.DIR", directory_.unsorted);
  }

  // Runs to the end with the keys typed at the question; the screen as it is then.
  // A paste, when given, comes first.
  std::vector<std::string> AnswerWith(const std::vector<std::vector<std::string>>& keystrokes,
                                      const std::string& paste = "") {
    ProgramOnScreen program(work_, meta_, {.arguments = {"PHONES.DIR"}});
    EXPECT_TRUE(program.WaitForText(kQuestion)) << ShowRows(program.Rows());
    if (!paste.empty()) program.screen().Paste(paste);
    for (const std::vector<std::string>& keys : keystrokes) {
      if (!keys.empty()) program.SendKeys(keys);
    }
    const std::optional<int> status = program.WaitForEnd();
    std::vector<std::string> rows = program.Rows();
    EXPECT_EQ(status, 0) << ShowRows(rows);
    return rows;
  }

  // The screen of a run on PHONES.DIR with these rows after the question.
  static std::vector<std::string> Expected(const std::vector<std::string>& shown,
                                           const std::vector<std::string>& after_question) {
    std::vector<std::string> rows = {
        std::string(kTitleLine),        shown.at(1), std::string(kPurposeLine), "",
        "Directory chosen: PHONES.DIR", "",          std::string(kQuestion)};
    rows.insert(rows.end(), after_question.begin(), after_question.end());
    rows.resize(kScreenRows);
    return rows;
  }

  const DirectoryPair directory_ = ScrambledDirectory();
  ScratchDir scratch_;
  std::string work_ = scratch_ / "work";
  std::string meta_ = scratch_ / "meta";
};

struct AnswerCase {
  const char* key;
  bool confirms;
};

void PrintTo(const AnswerCase& answer, std::ostream* out) { *out << answer.key; }

class AnswerKeys : public ScreenKeys, public testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerKeys, AnswerInEitherCaseWithoutEcho) {
  const AnswerCase& answer = GetParam();
  const std::vector<std::string> rows = AnswerWith({{answer.key}});
  const std::vector<std::string> after = answer.confirms
                                             ? std::vector<std::string>{"", std::string(kComplete)}
                                             : std::vector<std::string>{std::string(kAborted)};
  EXPECT_EQ(ShowRows(rows), ShowRows(Expected(rows, after)));
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"),
                        answer.confirms ? directory_.sorted : directory_.unsorted));
}

INSTANTIATE_TEST_SUITE_P(Keys, AnswerKeys,
                         testing::Values(AnswerCase{"y", true}, AnswerCase{"Y", true},
                                         AnswerCase{"n", false}, AnswerCase{"N", false}),
                         [](const auto& info) {
                           return std::string(info.param.confirms ? "Yes" : "No") +
                                  (info.param.key[0] >= 'a' ? "Lower" : "Upper");
                         });

struct IgnoredCase {
  const char* label;
  // Sent together; Escape is followed by Enter so that the next key cannot join it as an
  // Alt combination.
  std::vector<std::string> keys;
  std::string paste = "";  // pasted before the keys
};

void PrintTo(const IgnoredCase& ignored, std::ostream* out) { *out << ignored.label; }

class IgnoredKeys : public ScreenKeys, public testing::WithParamInterface<IgnoredCase> {};

// The ignored key shows nothing and settles nothing: the answer after it decides, either way.
// A key taken as Y would show up after the n, one taken as N after the y, an echo anywhere.
TEST_P(IgnoredKeys, ChangeNothingAndLeaveTheQuestionOpen) {
  const IgnoredCase& ignored = GetParam();
  {
    const std::vector<std::string> rows = AnswerWith({ignored.keys, {"n"}}, ignored.paste);
    EXPECT_EQ(ShowRows(rows), ShowRows(Expected(rows, {std::string(kAborted)})));
    EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.unsorted));
  }
  {
    const std::vector<std::string> rows = AnswerWith({ignored.keys, {"y"}}, ignored.paste);
    EXPECT_EQ(ShowRows(rows), ShowRows(Expected(rows, {"", std::string(kComplete)})));
    EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.sorted));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IgnoredKeys,
    testing::Values(IgnoredCase{"LetterX", {"x"}}, IgnoredCase{"Enter", {"Enter"}},
                    IgnoredCase{"Escape", {"Escape", "Enter"}}, IgnoredCase{"CtrlC", {"C-c"}},
                    // Would stop or quit the program if the terminal still made signals of them.
                    IgnoredCase{"CtrlZ", {"C-z"}}, IgnoredCase{"CtrlBackslash", {"C-\\"}},
                    IgnoredCase{"ArrowUp", {"Up"}}, IgnoredCase{"F1", {"F1"}},
                    IgnoredCase{"AltN", {"M-n"}}, IgnoredCase{"AltY", {"M-y"}},
                    IgnoredCase{"Several", {"x", "Tab", "Space", "Down", "F10", "BSpace"}},
                    // A real paste, with both answers in it: the terminal marks it, since the
                    // program asked for that, and none of it is typed.
                    IgnoredCase{"Paste", {}, "hello, yes\nno thanks\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// A y typed before the program reads anything (here even before it starts, while the shell's
// terminal still echoes) is kept and answers the question at once.
TEST_F(ScreenKeys, TypeAheadConfirms) {
  ProgramOnScreen program(work_, meta_, {.arguments = {"PHONES.DIR"}, .hold_until_go = true});
  ASSERT_TRUE(program.WaitUntilReady());
  program.SendKeys({"y"});
  // The terminal's own echo, below the shell's line, shows that the key waits in its input
  // queue.
  ASSERT_TRUE(WaitUntil([&] { return program.Rows()[1] == "y"; })) << ShowRows(program.Rows());
  program.Go();
  const std::optional<int> status = program.WaitForEnd();
  const std::vector<std::string> rows = program.Rows();
  ASSERT_EQ(status, 0) << ShowRows(rows);
  EXPECT_EQ(ShowRows(rows), ShowRows(Expected(rows, {"", std::string(kComplete)})));
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.sorted));
}

}  // namespace
}  // namespace e2e
