// The question on a real pseudo-terminal: what the terminal sends besides the Y and N keys, on
// terminals of several families, and a hang-up of the interactive shell that started the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "console/terminal_keys.h"
#include "e2e/dialogue_text.h"
#include "e2e/directory_fixture.h"
#include "e2e/same_bytes.h"
#include "forked_child.h"
#include "process_state.h"
#include "pseudo_terminal.h"
#include "same_settings.h"
#include "scratch_dir.h"
#include "support/terminal_database.h"
#include "wait_until.h"

namespace e2e {
namespace {

std::vector<std::string> EnvironmentFor(const std::string& terminal_type) {
  return {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=" + terminal_type};
}

// What a terminal sends that is no key press, each with an answer key inside: a version reply,
// window titles, application strings, a long control sequence, a UTF-8 mouse report whose row
// byte is a y, and a paste.
const std::vector<std::string>& NotKeys() {
  static const std::vector<std::string> sent = {
      "\033P>|name(1.0)\033\\",
      "\033]0;yes\a",
      "\033]2;y\033\\",
      "\x9d"
      "2;n\x9c",
      "\033_y\033\\",
      "\033^n\033\\",
      "\033Xy\033\\",
      "\033[" + std::string(40, '1') + "y",
      "\033[M \xc3\x99y",
      "\033[200~y\r\033[201~",
  };
  return sent;
}

// A program, the one under test or a shell, on a pseudo-terminal of its own: its controlling
// terminal, in a session of its own.
struct TerminalRun : PseudoTerminal {
  TerminalRun(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              const std::string& directory)
      : process(OnTerminal(*this), ExecBody(argv, environment, directory)) {}

  // The wait status once the process has ended, reading the terminal meanwhile so that it
  // never blocks on a full one; nothing when it outlasts the limit.
  std::optional<int> WaitForExit() {
    return process.Wait(std::chrono::seconds(10), 0,
                        [this] { Watch(std::chrono::milliseconds(10)); });
  }

  ForkedChild process;
};

// An interactive shell without start-up files, with or without line editing.
struct Shell : TerminalRun {
  static constexpr std::string_view kPrompt = "ready$ ";

  Shell(const std::string& directory, bool line_editing = false)
      : TerminalRun(Arguments(line_editing), Environment(), directory) {}

  // Whether it has started and shows its prompt.
  bool AtPrompt() { return ready() && WaitForOutput(kPrompt); }

 private:
  static std::vector<std::string> Arguments(bool line_editing) {
    std::vector<std::string> argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
    if (!line_editing) argv.insert(argv.end() - 1, "--noediting");
    return argv;
  }
  static std::vector<std::string> Environment() {
    std::vector<std::string> environment = EnvironmentFor("xterm");
    environment.push_back("PS1=" + std::string(kPrompt));
    return environment;
  }
};

class TerminalInput : public testing::Test {
 protected:
  void SetUp() override { WriteFile(directory_path_, directory_.unsorted); }

  const DirectoryPair directory_ = ScrambledDirectory();
  ScratchDir scratch_;
  std::string directory_path_ = scratch_ / "PHONES.DIR";
};

// Every key string of the terminal's entry, then everything else a terminal may send: none of
// it answers; the N key then does.
TEST_F(TerminalInput, NothingButAnAnswerKeyAnswersOnAnyTerminal) {
  const std::pair<const char*, const char*> types[] = {
      {"xterm", "ncurses-base"}, {"linux", "ncurses-base"},   {"vt52", "ncurses-base"},
      {"wy60", "ncurses-term"},  {"d210-dg", "ncurses-term"}, {"ansi-emx", "ncurses-term"},
  };
  MissingEntries missing;
  for (const auto& [type, package] : types) {
    SCOPED_TRACE(type);
    if (!missing.Installed(type, package)) continue;
    TerminalRun session({QUORVELT_BINARY, "PHONES.DIR"}, EnvironmentFor(type), scratch_.path());
    ASSERT_TRUE(session.ready());
    ASSERT_TRUE(session.WaitForOutput(kQuestion)) << session.output();
    std::vector<TerminalKey> room(kMostTerminalKeys);
    const std::span<const TerminalKey> keys = LoadTerminalStrings(type, room).keys;
    ASSERT_FALSE(keys.empty());
    for (const TerminalKey& key : keys) {
      std::string typed(reinterpret_cast<const char*>(key.bytes), key.length);
      // The database's stand-in for byte 0 is sent as the terminal sends it.
      for (char& byte : typed) byte = byte == '\x80' ? '\0' : byte;
      session.Type(typed);
    }
    for (const std::string& sent : NotKeys()) session.Type(sent);
    session.Watch(std::chrono::milliseconds(300));
    EXPECT_EQ(session.output().find(kAborted), std::string::npos) << "answered N";
    EXPECT_EQ(session.output().find(kComplete), std::string::npos) << "answered Y";
    session.Type("n");
    EXPECT_TRUE(session.WaitForOutput(kAborted)) << session.output();
    const std::optional<int> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(SameSettings(session.Settings(), session.original()));
    EXPECT_TRUE(SameBytes(ReadFile(directory_path_), directory_.unsorted));
  }
  if (!missing.empty()) GTEST_SKIP() << missing.List();
}

// A name the database does not know: the common families still hold, and nothing is shown.
TEST_F(TerminalInput, UnknownTerminalTypeFallsBackSilently) {
  TerminalRun session({QUORVELT_BINARY, "PHONES.DIR"}, EnvironmentFor("no-such-terminal"),
                      scratch_.path());
  ASSERT_TRUE(session.ready());
  ASSERT_TRUE(session.WaitForOutput(kQuestion)) << session.output();
  session.Type("\033[A\033OP\033[M Y!");
  for (const std::string& sent : NotKeys()) session.Type(sent);
  session.Watch(std::chrono::milliseconds(200));
  session.Type("n");
  EXPECT_TRUE(session.WaitForOutput(kAborted)) << session.output();
  ASSERT_TRUE(session.WaitForExit());
  const std::string& shown = session.output();
  const std::size_t question_end = shown.find(kQuestion) + kQuestion.size();
  // The terminal adds its CR to each line feed.
  EXPECT_EQ(shown.substr(question_end), "\r\r\n" + std::string(kAborted) + "\r\r\n");
  EXPECT_EQ(shown.find("terminal"), std::string::npos) << shown;
}

// The shell that started the run is hung up while the question waits, as when its window is
// closed but the terminal lives on: the shell takes the foreground back and ends, and the
// program, now in the background, must still give the terminal its settings back. Repeated,
// since the shell and the program race, with and without the shell's line editing (which has
// settings of its own while it reads a line).
TEST_F(TerminalInput, HungUpShellLeavesTheTerminalAsItWas) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  for (int attempt = 1; attempt <= 6; ++attempt) {
    const bool editing = attempt % 2 == 0;
    SCOPED_TRACE("attempt " + std::to_string(attempt) + (editing ? ", line editing" : ""));
    Shell shell(scratch_.path(), editing);
    ASSERT_TRUE(shell.AtPrompt()) << shell.output();
    shell.Type(std::string(QUORVELT_BINARY) + " PHONES.DIR\r");
    ASSERT_TRUE(shell.WaitForOutput(kQuestion)) << shell.output();
    // The program leads its own job, the foreground one.
    const pid_t program = shell.ForegroundGroup();
    ASSERT_GT(program, 0);
    ASSERT_NE(program, shell.process.pid());
    ASSERT_TRUE(WaitUntil([&] { return !SameSettings(shell.Settings(), shell.original()); }))
        << "the program's mode was never set";

    ASSERT_EQ(::kill(shell.process.pid(), SIGHUP), 0);
    ASSERT_TRUE(shell.WaitForExit()) << "the shell outlived its hang-up";
    EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(program); })) << "the program goes on";
    EXPECT_TRUE(SameSettings(shell.Settings(), shell.original()))
        << "the terminal was left in the program's mode";
    EXPECT_TRUE(SameBytes(ReadFile(directory_path_), directory_.unsorted));
  }
}

// Started in the background, the program leaves the foreground job's terminal alone; brought
// to the foreground it takes its mode and answers, and gives the settings back at its end.
TEST_F(TerminalInput, StartedInTheBackgroundLeavesTheTerminalAlone) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  Shell shell(scratch_.path());
  ASSERT_TRUE(shell.AtPrompt()) << shell.output();
  const termios at_prompt = shell.Settings();
  shell.Type(std::string(QUORVELT_BINARY) + " PHONES.DIR &\r");
  // It asks, then stops at its first read from the terminal, as a background job does.
  ASSERT_TRUE(shell.WaitForOutput(kQuestion)) << shell.output();
  shell.Watch(std::chrono::milliseconds(300));
  EXPECT_TRUE(SameSettings(shell.Settings(), at_prompt)) << "the shell's terminal was changed";

  shell.Type("fg\r");
  ASSERT_TRUE(WaitUntil([&] { return !SameSettings(shell.Settings(), at_prompt); }))
      << "the program's mode was never set";
  shell.Type("y");
  ASSERT_TRUE(shell.WaitForOutput(kComplete)) << shell.output();
  shell.Type("echo back$((1+1))\r");
  ASSERT_TRUE(shell.WaitForOutput("back2")) << shell.output();
  EXPECT_TRUE(SameSettings(shell.Settings(), at_prompt))
      << "the terminal was left in the program's mode";
  EXPECT_TRUE(SameBytes(ReadFile(directory_path_), directory_.sorted));
}

// The answer and a command line for the shell arrive together, in one read's reach: the
// program takes the keys up to the answer and not one byte more, so the shell gets the line
// whole. The Enter comes once the program has ended, as below.
TEST_F(TerminalInput, KeysTypedWithTheAnswerReachTheShell) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  const std::string before_answer[] = {"", "\033[200~y\033[201~\033OP\033[1;5A"};
  for (const std::string& before : before_answer) {
    SCOPED_TRACE(testing::PrintToString(before));
    Shell shell(scratch_.path());
    ASSERT_TRUE(shell.AtPrompt()) << shell.output();
    shell.Type(std::string(QUORVELT_BINARY) + " PHONES.DIR\r");
    ASSERT_TRUE(shell.WaitForOutput(kQuestion)) << shell.output();
    shell.Type(before + "necho kept$((3+4))");
    ASSERT_TRUE(shell.WaitForOutput(kAborted)) << shell.output();
    ASSERT_TRUE(WaitUntil([&] {
      shell.Watch(std::chrono::milliseconds(20));
      return shell.output().find(Shell::kPrompt, shell.output().find(kAborted)) !=
             std::string::npos;
    })) << shell.output();
    shell.Type("\r");
    EXPECT_TRUE(shell.WaitForOutput("kept7")) << shell.output();
  }
}

// Standard output or standard input on a terminal other than the one the program runs on (a
// second window's): that stream counts as redirected. Output there gets the dialogue without
// the screen's codes, the program's own terminal is cleared, and the fatal report waits for no
// key; input from there is read as it comes, its settings untouched, and the program's own
// terminal keeps its settings too.
TEST_F(TerminalInput, AnotherTerminalCountsAsRedirected) {
  for (const bool output_elsewhere : {true, false}) {
    SCOPED_TRACE(output_elsewhere ? "output on another terminal" : "input from another terminal");
    PseudoTerminal own;
    PseudoTerminal other;
    ASSERT_TRUE(own.ready() && other.ready());
    const ChildStreams streams =
        output_elsewhere ? ChildStreams{own.slave(), other.slave(), other.slave(), own.slave()}
                         : ChildStreams{other.slave(), own.slave(), own.slave(), own.slave()};
    // A folder that does not exist: after the Y, the fatal report.
    ForkedChild program(streams, ExecBody({QUORVELT_BINARY, "NOWHERE/PHONES.DIR"},
                                          EnvironmentFor("xterm"), scratch_.path()));
    PseudoTerminal& screen = output_elsewhere ? other : own;
    PseudoTerminal& keyboard = output_elsewhere ? own : other;
    ASSERT_TRUE(screen.WaitForOutput(kQuestion)) << screen.output();
    keyboard.Watch(std::chrono::milliseconds(100));
    EXPECT_TRUE(SameSettings(other.Settings(), other.original())) << "the other terminal changed";
    if (output_elsewhere) {
      EXPECT_NE(own.output().find("\033[H\033[2J"), std::string::npos) << "not cleared";
      EXPECT_EQ(other.output().find('\033'), std::string::npos) << other.output();
    } else {
      EXPECT_TRUE(SameSettings(own.Settings(), own.original())) << "its own terminal changed";
    }
    // A line, as the other terminal passes it on; its Y answers.
    keyboard.Type(output_elsewhere ? "y" : "y\r");
    const std::optional<int> status = program.Wait(std::chrono::seconds(10), 0, [&] {
      own.Watch(std::chrono::milliseconds(10));
      other.Watch(std::chrono::milliseconds(10));
    });
    ASSERT_TRUE(status) << "waits for a key: " << screen.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // Written before the end, all of it is on its way: what is left is read here.
    EXPECT_TRUE(screen.WaitForOutput(" at address ")) << screen.output();
    screen.Watch(std::chrono::milliseconds(50));
    EXPECT_NE(screen.output().find(kFileError), std::string::npos) << screen.output();
    EXPECT_EQ(screen.output().find(kKeyWait), std::string::npos) << screen.output();
    EXPECT_TRUE(SameSettings(own.Settings(), own.original()));
    EXPECT_TRUE(SameSettings(other.Settings(), other.original()));
  }
}

// Intended: keys typed while the sort runs reach the shell afterwards. The program takes one
// key, the answer, and what comes after it belongs to whoever reads the terminal next, as it
// would with any other program; the restore waits for the output to drain but leaves the
// input queue alone. The sort is slowed down (strace delays each flush) so that the keys come
// while it runs.
TEST_F(TerminalInput, KeysTypedDuringTheSortReachTheShellAfterwards) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  Shell shell(scratch_.path());
  ASSERT_TRUE(shell.AtPrompt()) << shell.output();
  shell.Type("/usr/bin/strace -f -o /dev/null -e inject=fsync:delay_enter=700000 " +
             std::string(QUORVELT_BINARY) + " PHONES.DIR\r");
  ASSERT_TRUE(shell.WaitForOutput(kQuestion)) << shell.output();
  shell.Type("y");
  shell.Watch(std::chrono::milliseconds(300));
  ASSERT_EQ(shell.output().find(kComplete), std::string::npos) << "the sort was not slowed down";
  // Only the shell, running the line, can show the sum. Typed in the program's mode, Enter
  // would stay a carriage return, which ends no line for a shell without line editing: the
  // Enter comes once the program has ended.
  shell.Type("echo typed$((2+3))");
  ASSERT_TRUE(shell.WaitForOutput(kComplete)) << shell.output();
  ASSERT_TRUE(WaitUntil([&] {
    shell.Watch(std::chrono::milliseconds(20));
    return shell.output().find(Shell::kPrompt, shell.output().find(kComplete)) != std::string::npos;
  })) << shell.output();
  shell.Type("\r");
  EXPECT_TRUE(shell.WaitForOutput("typed5")) << shell.output();
  EXPECT_TRUE(SameBytes(ReadFile(directory_path_), directory_.sorted));
}

}  // namespace
}  // namespace e2e
