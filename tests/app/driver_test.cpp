#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_text.h"
#include "app/program.h"
#include "app/run_storage.h"
#include "confirmed_run.h"
#include "console/console.h"
#include "console/key_decoder.h"
#include "directory_images.h"
#include "fake_error_stream.h"
#include "fake_terminal.h"
#include "program_output.h"
#include "text/ascii_upper.h"

namespace {

struct Dialogue {
  FakeTerminal terminal;
  FakeErrorStream errors{terminal};
  Disk disk;
  std::unique_ptr<RunStorage> storage = std::make_unique<RunStorage>();
  int status = -1;

  explicit Dialogue(std::vector<std::string> bursts, bool input_is_console = true) {
    terminal.bursts = std::move(bursts);
    terminal.input_is_console = input_is_console;
    disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  }
  std::string Run(std::string_view command = "PHONES.DIR") {
    terminal.count_allocations_from_burst = terminal.bursts.size() - 1;
    status = RunProgram(terminal, disk.files, errors, *storage, CommandText(command));
    // From the answer on, nothing is allocated, whichever way the run ends.
    EXPECT_EQ(allocation_count::Stop(), 0u);
    return AfterQuestion(terminal.output);
  }
  // No file was opened, created or looked at.
  bool TouchedNoFile() const { return disk.files.Calls().empty(); }
};

std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = output.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(output.substr(at, end - at));
  }
  return lines;
}

TEST(Driver, ConfirmedRunShowsTheRowsOfTheDialogue) {
  Dialogue dialogue({"y"});
  dialogue.Run();

  const std::vector<std::string> lines = Lines(dialogue.terminal.output);
  ASSERT_GE(lines.size(), 2u);
  // The maker's notice is free text, but one row of an 80-column screen.
  const std::string notice = lines[1];
  EXPECT_FALSE(notice.empty());
  EXPECT_LT(notice.size(), 80u);
  EXPECT_EQ(dialogue.terminal.output, std::string(kTitleLine) + "\r\n" + notice + "\r\n" +
                                          std::string(kPurposeLine) +
                                          "\r\n\r\nDirectory chosen: PHONES.DIR\r\n\r\n" +
                                          std::string(kQuestionLine) + std::string(kCompletion));
  EXPECT_EQ(dialogue.terminal.events.front(), "clear");
  EXPECT_EQ(dialogue.status, 0);
}

TEST(Driver, UsageTextForAnEmptyCommandText) {
  Dialogue dialogue({"y"});
  dialogue.Run("");

  const std::vector<std::string> lines = Lines(dialogue.terminal.output);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(dialogue.terminal.output, std::string(kTitleLine) + "\r\n" + lines[1] + "\r\n" +
                                          std::string(kPurposeLine) +
                                          "\r\n\r\n\r\nUsage: QUORVELT <directory file>\r\n\r\n"
                                          " <directory file> = PROCOMM+ directory file name\r\n");
  EXPECT_TRUE(dialogue.TouchedNoFile());
  EXPECT_EQ(dialogue.status, 0);
}

// A name's control bytes would steer the terminal (raised to capitals, ESC [ 31 m colours
// nothing but ESC [ 31 M deletes rows): on the screen and in redirected output they show as "?",
// and nothing but the line breaks is a control byte.
TEST(Driver, ControlBytesOfTheNameShowAsQuestionMarks) {
  for (const bool on_screen : {true, false}) {
    SCOPED_TRACE(on_screen ? "on the screen" : "redirected");
    Dialogue dialogue({"n"});
    dialogue.terminal.output_is_console = on_screen;
    dialogue.Run("pho\x1b[31mne\as\x7f.dir");
    const std::string& output = dialogue.terminal.output;
    EXPECT_NE(output.find("\r\nDirectory chosen: PHO?[31MNE?S?.DIR\r\n"), std::string::npos)
        << output;
    for (std::size_t at = 0; at < output.size(); ++at) {
      const char c = output[at];
      const bool line_break =
          output.compare(at, 2, "\r\n") == 0 || (c == '\n' && at > 0 && output[at - 1] == '\r');
      EXPECT_TRUE(line_break || !IsAsciiControl(c)) << "byte " << int{c} << " at " << at;
    }
  }
}

struct Answer {
  std::string key;
  std::string_view shown;
};

void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.key; }

class DriverAnswer : public testing::TestWithParam<Answer> {};

TEST_P(DriverAnswer, EndsTheDialogue) {
  Dialogue dialogue({GetParam().key});
  EXPECT_EQ(dialogue.Run(), GetParam().shown);
  EXPECT_EQ(dialogue.status, 0);
}

INSTANTIATE_TEST_SUITE_P(YesOrNo, DriverAnswer,
                         testing::Values(Answer{"y", kCompletion}, Answer{"Y", kCompletion},
                                         Answer{"n", kAbortedLine}, Answer{"N", kAbortedLine}));

TEST(Driver, AnswerNTouchesNoFile) {
  Dialogue dialogue({"N"});
  EXPECT_EQ(dialogue.Run(), kAbortedLine);
  EXPECT_TRUE(dialogue.TouchedNoFile());
  EXPECT_EQ(dialogue.disk.memory.Find("PHONES.DIR")->bytes, UnsortedDirectory());
}

// Keys that must not settle the answer. Each arrives on its own, as typed, and is followed by
// an answer: a key wrongly taken as N would abort a run that should complete, one wrongly
// taken as Y would sort a directory the user declined.
struct Key {
  const char* title;
  std::string bytes;
};

void PrintTo(const Key& key, std::ostream* out) { *out << key.title; }

class IgnoredKey : public testing::TestWithParam<Key> {};

TEST_P(IgnoredKey, IsPassedOverWithoutEcho) {
  for (const auto& [answer, shown] : {Answer{"y", kCompletion}, Answer{"n", kAbortedLine}}) {
    Dialogue dialogue({GetParam().bytes, answer});
    EXPECT_EQ(dialogue.Run(), shown) << "followed by " << answer;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredKey,
                         testing::Values(Key{"Letter", "x"}, Key{"Blank", " "}, Key{"Enter", "\r"},
                                         Key{"Escape", "\x1b"}, Key{"CtrlC", "\x03"},
                                         Key{"Up", "\x1b[A"}, Key{"CtrlDown", "\x1b[1;5B"},
                                         Key{"F1", "\x1bOP"}, Key{"AltN", "\x1bn"},
                                         Key{"AltY", "\x1by"},
                                         // Byte 0 and 121, which is the code of "y".
                                         Key{"Alt2",
                                             "\x1b"
                                             "2"}),
                         [](const testing::TestParamInfo<Key>& info) { return info.param.title; });

TEST(Driver, KeysTypedAheadAnswerInOrder) {
  Dialogue dialogue(
      {"x\x1b[Dn"
       "y"});
  EXPECT_EQ(dialogue.Run(), kAbortedLine);
  EXPECT_TRUE(dialogue.TouchedNoFile());
}

// What was typed before the answer, the answer, and what came after it, which belongs to the
// shell: the question must leave every byte of it unread.
struct TypedAround {
  const char* title;
  std::string before;
  char answer;
  std::string after;
};

void PrintTo(const TypedAround& typed, std::ostream* out) { *out << typed.title; }

class KeysAfterTheAnswer : public testing::TestWithParam<TypedAround> {};

// However the bytes fall into reads (split after every byte, with no pause between the parts),
// the question reads up to the answer and not one byte beyond it.
TEST_P(KeysAfterTheAnswer, StayUnread) {
  const TypedAround& typed = GetParam();
  const std::string stream = typed.before + typed.answer + typed.after;
  for (std::size_t split = 0; split < stream.size(); ++split) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    FakeTerminal terminal;
    terminal.terminal_keys = {*MakeTerminalKey("kf9", "\036y")};
    terminal.pause_between_bursts = false;
    terminal.bursts = {stream.substr(0, split), stream.substr(split)};
    Console console(terminal);
    EXPECT_EQ(ConfirmSort(console), AsciiUpper(typed.answer));
    EXPECT_EQ(terminal.Unread(), typed.after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, KeysAfterTheAnswer,
    testing::Values(TypedAround{"TypedHardOnTheAnswer", "", 'y', "q"},
                    TypedAround{"ALineForTheShell", "", 'n', "echo done\r"},
                    TypedAround{"CursorKeysAround", "x\x1b[A", 'n', "\x1b[B\x1bOP"},
                    TypedAround{"AfterAPasteAndAString", "\x1b[200~yes\x1b[201~\x1bP>|x(1.0)\x1b\\",
                                'Y', "\x1b[200~no\x1b[201~"},
                    TypedAround{"AfterAPasteInEightBitForm",
                                "\x9b"
                                "200~y\x9b"
                                "201~",
                                'N',
                                "\x9b"
                                "201~"},
                    TypedAround{"AfterATitleAndAMouseReport", "\x1b]0;y\a\x1b[M yy", 'y',
                                "\x1b]0;n\a"},
                    TypedAround{"AfterAltAndUtf8", "\x1by\xc3\xa4", 'y', "\xc3\xa4\x1by"},
                    TypedAround{"AfterTheTerminalsOwnKey", "\036y", 'n', "\036yn"},
                    TypedAround{"AfterEscapeAndAControl", "\x1b\x01", 'y', "\x1b"}),
    [](const testing::TestParamInfo<TypedAround>& info) { return info.param.title; });

// How a run ends, and the last message, which must come after the keyboard has gone back:
// keys typed on seeing it reach the shell as typed. A key wait keeps the keyboard up to its key.
// A reason line on standard error comes after the handler's line, so after the keyboard too.
struct Ending {
  const char* title;
  std::string command;
  std::vector<std::string> keys;
  std::function<void(Disk&)> fault;
  bool output_is_console;
  std::string last_message;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.title; }

class RunEnding : public testing::TestWithParam<Ending> {};

TEST_P(RunEnding, GivesTheKeyboardBackBeforeTheLastMessage) {
  const Ending& ending = GetParam();
  Disk disk;
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  if (ending.fault) ending.fault(disk);
  FakeTerminal terminal;
  terminal.output_is_console = ending.output_is_console;
  RunWithKeys(disk, terminal, ending.command, ending.keys);

  ASSERT_NE(terminal.output_at_keyboard_back, std::string::npos) << "never given back";
  EXPECT_EQ(terminal.output.substr(terminal.output_at_keyboard_back), ending.last_message);
  const auto back = std::ranges::find(terminal.events, "keyboard back");
  for (const std::string_view later : {"wait", "timed-read"}) {
    EXPECT_EQ(std::find(back, terminal.events.end(), later), terminal.events.end())
        << "a key was read after the keyboard went back";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunEnding,
    testing::Values(Ending{"Aborted", "PHONES.DIR", {"n"}, nullptr, true, kAbortedLine},
                    Ending{"Complete", "PHONES.DIR", {"y"}, nullptr, true, kCompletion},
                    Ending{"Usage",
                           "",
                           {"y"},
                           nullptr,
                           true,
                           "\r\nUsage: QUORVELT <directory file>\r\n\r\n"
                           " <directory file> = PROCOMM+ directory file name\r\n"},
                    Ending{"Undone",
                           "PHONES.DIR",
                           {"y"},
                           [](Disk& disk) { disk.files.FailNth(FileCall::kWrite, 1, ENOSPC); },
                           true,
                           kErrorLine},
                    Ending{"ReportWithoutKeyWait",
                           "PHONES.DIR",
                           {"y"},
                           [](Disk& disk) { disk.files.FailNth(FileCall::kOpen, 1, EIO); },
                           false,
                           kErrorLine + ::FatalReport("File not found", "000F:0002", false)},
                    Ending{"ReportWhenThePutBackFails",
                           "PHONES.DIR",
                           {"y"},
                           [](Disk& disk) {
                             // The folder's flush once the names are in place.
                             disk.files.FailNth(FileCall::kSyncFolder, 2, EIO);
                             disk.files.FailNth(FileCall::kRename, 2, EROFS);
                           },
                           false,
                           ::FatalReport("Permission denied", "000E:001E", false)},
                    Ending{"ReportAfterItsKey",
                           "PHONES.DIR",
                           {"y", "k"},
                           [](Disk& disk) { disk.files.FailNth(FileCall::kOpen, 1, EIO); },
                           true,
                           "\r\n"}),
    [](const testing::TestParamInfo<Ending>& info) { return info.param.title; });

TEST(Driver, EndOfRedirectedInputBeforeAnAnswerEndsQuietly) {
  Dialogue dialogue({"xq\r\x1b"}, false);
  EXPECT_EQ(dialogue.Run(), "");
  EXPECT_EQ(dialogue.status, 0);
  EXPECT_TRUE(dialogue.TouchedNoFile());
  EXPECT_TRUE(dialogue.terminal.output.ends_with(kQuestionLine));
}

TEST(Driver, RedirectedInputIsReadByteByByteUntilAnAnswer) {
  Dialogue dialogue({"x\x1bnY"}, false);
  EXPECT_EQ(dialogue.Run(), kAbortedLine);
}

}  // namespace
