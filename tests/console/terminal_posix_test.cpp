#include "console/terminal_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/process_setup.h"
#include "fd_text.h"
#include "forked_child.h"
#include "pipe.h"
#include "pseudo_terminal.h"
#include "same_settings.h"
#include "wait_until.h"

// Each case runs PosixTerminal in a forked child whose standard streams are a pseudo-terminal
// or pipes made here; the parent holds the other ends and watches from outside. A child
// reports through a pipe: the text it sends is the case's result, empty when its checks held.

namespace {

// Upper bound for every wait in the parent; the children carry an alarm on top.
constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(10);
constexpr unsigned kChildAlarmSeconds = 15;

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("ended by ") + strsignal(WTERMSIG(status));
  if (WIFSTOPPED(status)) return std::string("stopped by ") + strsignal(WSTOPSIG(status));
  return "status " + std::to_string(status);
}

// A child that runs PosixTerminal code. No terminal type unless the case sets one, so that what
// reaches the terminal depends on the case alone, not on where the tests run.
class Child : public ForkedChild {
 public:
  Child(const ChildStreams& streams, const ChildBody& body)
      : ForkedChild(streams, [body] {
          alarm(kChildAlarmSeconds);
          unsetenv("TERM");
          return body();
        }) {}

  // The status of the child's end, or with WUNTRACED of its stop. A child that does neither
  // within the bound is killed and the test fails.
  int Finish(int options = 0) {
    if (const std::optional<int> status = Wait(kWaitBound, options)) return *status;
    ADD_FAILURE() << "the child did not finish in time";
    return Kill();
  }
};

// Child side: shows the parent that the terminal is set up, then waits for one byte.
std::string SignalReadyThenRead(PosixTerminal& terminal, char ready, char expected) {
  terminal.Write(std::string_view(&ready, 1));
  terminal.Flush();
  std::array<std::uint8_t, 4> buffer{};
  const std::ptrdiff_t count = terminal.ReadInput(buffer, -1);
  if (count != 1 || buffer[0] != expected) {
    return "ReadInput gave " + std::to_string(count) + " byte(s), first " +
           std::to_string(buffer[0]);
  }
  return "";
}

// Child side: the keys as they arrive, up to the one that ends them; nothing when the input
// ends first.
std::optional<std::string> KeysUpTo(PosixTerminal& terminal, char last) {
  std::string keys;
  std::array<std::uint8_t, 4> buffer{};
  while (keys.find(last) == std::string::npos) {
    const std::ptrdiff_t count = terminal.ReadInput(buffer, -1);
    if (count <= 0) return std::nullopt;
    keys.append(buffer.begin(), buffer.begin() + count);
  }
  return keys;
}

// Parent side: the mode holds once the terminal no longer has the settings it started with.
bool AwaitTheMode(const PseudoTerminal& pty) {
  return WaitUntil([&] { return !SameSettings(pty.Settings(), pty.original()); });
}

// The mode as the user meets it: output still shows line by line, nothing typed is echoed,
// and each key arrives at once as the byte typed: Ctrl-C as no signal, Enter as CR, a byte
// above 127 whole, and the last key with no line end after it.
TEST(PosixTerminal, HoldsItsModeFromStartAndRestoreGivesTheOriginalBack) {
  const std::string typed = "\x03\r\xe9x";
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ready());
  Child child(OnTerminal(pty), [&]() -> std::string {
    PosixTerminal terminal;
    if (!terminal.InputIsConsole() || !terminal.OutputIsConsole()) return "not seen as terminal";
    std::array<std::uint8_t, 8> buffer{};
    if (terminal.ReadInput(buffer, 0) != Terminal::kTimedOut) return "no time-out at 0 ms";
    if (terminal.ReadInput(buffer, 30) != Terminal::kTimedOut) return "no time-out at 30 ms";
    terminal.Write("R\n");
    terminal.Flush();
    const std::optional<std::string> keys = KeysUpTo(terminal, 'x');
    if (!keys) return "input ended";
    if (*keys != typed) return "keys arrived as " + testing::PrintToString(*keys);
    terminal.RestoreSettings();
    terminal.RestoreSettings();
    termios now{};
    tcgetattr(STDIN_FILENO, &now);
    if (!SameSettings(now, pty.original())) return "RestoreSettings left other settings";
    // The mode is over for good: a continue from now on must not bring it back.
    raise(SIGCONT);
    tcgetattr(STDIN_FILENO, &now);
    if (!SameSettings(now, pty.original()))
      return "a continue after the restore reapplied the mode";
    terminal.Write("D");
    return "";
  });

  EXPECT_EQ(pty.OutputUntil("\n"), "R\r\n") << "a line end no longer starts a new line";
  pty.Type(typed);

  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  EXPECT_EQ(child.Report(), "");
  // Nothing echoed; "D" came through the flush at destruction.
  EXPECT_EQ(pty.OutputUntil("D"), "R\r\nD");
  EXPECT_TRUE(SameSettings(pty.Settings(), pty.original()));
}

// Every catchable signal whose default action ends the process.
std::vector<int> EndingSignals() {
  return {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF,      SIGXCPU,
          SIGIO,   SIGPWR, SIGABRT, SIGSEGV, SIGSTKFLT, SIGRTMIN,  SIGRTMIN + 1, SIGRTMAX};
}

TEST(PosixTerminal, EndingSignalGivesSettingsBackAndEndsTheProcessByIt) {
  for (const int signal_number : EndingSignals()) {
    SCOPED_TRACE(strsignal(signal_number));
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    Child child(OnTerminal(pty), []() -> std::string {
      // The CPU-limit and abort signals dump core by default: none is wanted here.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      PosixTerminal terminal;
      SignalReadyThenRead(terminal, 'R', 'x');
      return "still running after the signal";
    });
    ASSERT_EQ(pty.OutputUntil("R"), "R");
    child.AwaitSleep();
    kill(child.pid(), signal_number);

    const int status = child.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << DescribeStatus(status);
    EXPECT_EQ(child.Report(), "");
    EXPECT_TRUE(SameSettings(pty.Settings(), pty.original()));
  }
}

// Held, a signal waits; released, an ending signal ends the child by it with the settings back,
// and SIGTSTP stops it there. SIGTTIN and SIGTTOU with their default action are dropped at
// release, since the child leads a session of its own and so its process group is orphaned.
TEST(PosixTerminal, HeldSignalTakesEffectOnlyAtRelease) {
  enum class AtRelease { kEnds, kStops, kGoesOn };
  struct Case {
    int signal_number;
    AtRelease at_release;
  };
  const Case cases[] = {
      {SIGTERM, AtRelease::kEnds},   {SIGHUP, AtRelease::kEnds},   {SIGUSR1, AtRelease::kEnds},
      {SIGALRM, AtRelease::kEnds},   {SIGRTMAX, AtRelease::kEnds}, {SIGABRT, AtRelease::kEnds},
      {SIGSEGV, AtRelease::kEnds},   {SIGTSTP, AtRelease::kStops}, {SIGTTIN, AtRelease::kGoesOn},
      {SIGTTOU, AtRelease::kGoesOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal_number));
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    Child child(OnTerminal(pty), [&]() -> std::string {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      PosixTerminal terminal;
      terminal.HoldTerminationSignals();
      const std::string failure = SignalReadyThenRead(terminal, 'H', 'g');
      if (!failure.empty()) return failure;
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, c.signal_number) != 1)
        return "the signal was not waiting while held";
      terminal.Write("S");
      terminal.Flush();
      terminal.ReleaseTerminationSignals();
      return "released";
    });
    ASSERT_EQ(pty.OutputUntil("H"), "H");
    kill(child.pid(), c.signal_number);  // Pending in the child once kill returns.
    pty.Type("g");

    EXPECT_EQ(pty.OutputUntil("S"), "HS") << "the held signal took effect early";
    int status = child.Finish(WUNTRACED);
    switch (c.at_release) {
      case AtRelease::kEnds:
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
            << DescribeStatus(status);
        EXPECT_EQ(child.Report(), "");
        EXPECT_TRUE(SameSettings(pty.Settings(), pty.original()));
        break;
      case AtRelease::kStops:
        ASSERT_TRUE(WIFSTOPPED(status)) << DescribeStatus(status);
        EXPECT_TRUE(SameSettings(pty.Settings(), pty.original()))
            << "stopped in the program's mode";
        [[fallthrough]];
      case AtRelease::kGoesOn:
        // Where the group does have such a parent, the stop signals stop the child here.
        if (WIFSTOPPED(status)) {
          kill(child.pid(), SIGCONT);
          status = child.Finish();
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
        EXPECT_EQ(child.Report(), "released");
        break;
    }
  }
}

TEST(PosixTerminal, InterruptAndQuitSignalsDoNotEndTheRun) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ready());
  Child child(OnTerminal(pty), []() -> std::string {
    PrepareProcess();
    PosixTerminal terminal;
    return SignalReadyThenRead(terminal, 'R', 'g');
  });
  ASSERT_EQ(pty.OutputUntil("R"), "R");
  child.AwaitSleep();
  kill(child.pid(), SIGINT);
  kill(child.pid(), SIGQUIT);
  pty.Type("g");

  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  EXPECT_EQ(child.Report(), "");
}

// SIGSTOP: whoever stopped the child changes the terminal meanwhile. SIGTSTP: the child gives
// the settings back itself before it stops. Either way the continue brings the mode back, and
// the interrupted wait for a key goes on.
TEST(PosixTerminal, ContinueAfterAStopPutsTheModeBack) {
  for (const int stop_signal : {SIGSTOP, SIGTSTP}) {
    SCOPED_TRACE(strsignal(stop_signal));
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    Child child(OnTerminal(pty), []() -> std::string {
      PosixTerminal terminal;
      return SignalReadyThenRead(terminal, 'R', 'x');
    });
    ASSERT_EQ(pty.OutputUntil("R"), "R");
    child.AwaitSleep();
    kill(child.pid(), stop_signal);
    const int stopped = child.Finish(WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(stopped)) << DescribeStatus(stopped);
    if (stop_signal == SIGSTOP) {
      tcsetattr(pty.slave(), TCSANOW, &pty.original());
    } else {
      EXPECT_TRUE(SameSettings(pty.Settings(), pty.original())) << "stopped in the program's mode";
    }

    kill(child.pid(), SIGCONT);
    // Typed once the mode is back, the key arrives alone and unechoed.
    EXPECT_TRUE(AwaitTheMode(pty)) << "the mode did not come back";
    pty.Type("x");
    const int status = child.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
    EXPECT_EQ(child.Report(), "");
    pty.Watch(std::chrono::milliseconds(100));
    EXPECT_EQ(pty.output(), "R");
  }
}

// With flow control on, Ctrl-S would freeze the output (and the drain at the end) and
// neither it nor Ctrl-Q would reach the program.
TEST(PosixTerminal, FlowControlKeysArriveAsKeys) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ready());
  Child child(OnTerminal(pty), []() -> std::string {
    PosixTerminal terminal;
    terminal.Write("R");
    terminal.Flush();
    const std::optional<std::string> keys = KeysUpTo(terminal, 'x');
    if (!keys) return "input ended";
    if (*keys != "\x13\x11x") return "keys arrived as " + testing::PrintToString(*keys);
    terminal.Write("D");
    return "";
  });
  ASSERT_EQ(pty.OutputUntil("R"), "R");
  // A pseudo-terminal never sends the stop key of input flow control itself: that it is off
  // shows only in the settings, as stty reports them.
  EXPECT_EQ(pty.Settings().c_iflag & IXOFF, 0u) << "input flow control left on";
  pty.Type("\x13\x11x");

  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  EXPECT_EQ(child.Report(), "");
  EXPECT_EQ(pty.OutputUntil("D"), "RD");
  EXPECT_TRUE(SameSettings(pty.Settings(), pty.original()));
}

// On a terminal that reads mode 2004, pastes are marked while the program's mode holds, so that
// they arrive bracketed; the marks stop at every end, at a stop too, and come back at the
// continue. They go to the keyboard's terminal even when output is redirected; never to a
// terminal that might show them, nor when the keyboard is not a terminal.
TEST(PosixTerminal, PastesAreMarkedWhileTheModeHoldsAndUnmarkedAtEveryEnd) {
  enum class End { kRestore, kSignal, kStopThenRestore };
  struct Case {
    const char* name;
    const char* terminal_type;
    bool output_redirected;
    bool input_redirected;
    End end;
    std::string on_terminal;
  };
  const std::string on = "\x1b[?2004h";
  const std::string off = "\x1b[?2004l";
  const Case cases[] = {
      {"restore", "xterm", false, false, End::kRestore, on + "R" + off + "D"},
      {"ending signal", "xterm", false, false, End::kSignal, on + "R" + off},
      {"stop, continue, restore", "xterm", false, false, End::kStopThenRestore,
       on + "R" + off + on + off + "D"},
      {"family without entry strings", "screen", false, false, End::kRestore, on + "R" + off + "D"},
      {"output redirected", "xterm", true, false, End::kRestore, on + off},
      {"input redirected", "xterm", false, true, End::kRestore, "RD"},
      {"a terminal that might show them", "vt52", false, false, End::kRestore, "RD"},
      {"no terminal type", nullptr, false, false, End::kRestore, "RD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    Pipe input;
    Pipe output;
    const ChildStreams streams{.input = c.input_redirected ? input.read_end : pty.slave(),
                               .output = c.output_redirected ? output.write_end : pty.slave(),
                               .controlling_terminal = pty.slave()};
    Child child(streams, [&]() -> std::string {
      if (c.terminal_type != nullptr) setenv("TERM", c.terminal_type, 1);
      PosixTerminal terminal;
      if (c.end == End::kRestore) {
        terminal.Write("R");
        terminal.Flush();
      } else if (const std::string failure = SignalReadyThenRead(terminal, 'R', 'x');
                 !failure.empty()) {
        return failure;
      }
      terminal.RestoreSettings();
      terminal.Write("D");
      return "";
    });
    output.CloseWrite();
    if (c.end != End::kRestore) {
      const std::string& shown = pty.OutputUntil("R");
      ASSERT_TRUE(shown.ends_with("R")) << testing::PrintToString(shown);
      child.AwaitSleep();
    }
    if (c.end == End::kSignal) kill(child.pid(), SIGTERM);
    if (c.end == End::kStopThenRestore) {
      kill(child.pid(), SIGTSTP);
      const int stopped = child.Finish(WUNTRACED);
      ASSERT_TRUE(WIFSTOPPED(stopped)) << DescribeStatus(stopped);
      kill(child.pid(), SIGCONT);
      EXPECT_TRUE(AwaitTheMode(pty)) << "the mode did not come back";
      pty.Type("x");
    }
    const int status = child.Finish();
    if (c.end == End::kSignal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << DescribeStatus(status);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
      EXPECT_EQ(child.Report(), "");
    }
    // Whatever the terminal has shown, once the child has gone.
    pty.Watch(std::chrono::milliseconds(100));
    EXPECT_EQ(pty.output(), c.on_terminal);
    if (c.output_redirected) {
      EXPECT_EQ(ReadToEnd(output.read_end), "RD");
    }
  }
}

// Once given back, the settings are no longer the program's: a later RestoreSettings and the
// destruction leave whatever was set meanwhile. Without a RestoreSettings, the destruction
// gives them back.
TEST(PosixTerminal, SettingsAreGivenBackOnce) {
  for (const bool restore_first : {true, false}) {
    SCOPED_TRACE(restore_first ? "RestoreSettings, then a change" : "no RestoreSettings");
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    termios changed = pty.original();
    changed.c_lflag &= ~ECHO;
    Child child(OnTerminal(pty), [&]() -> std::string {
      PosixTerminal terminal;
      if (!restore_first) return "";
      terminal.RestoreSettings();
      tcsetattr(STDIN_FILENO, TCSANOW, &changed);
      terminal.RestoreSettings();
      termios now{};
      tcgetattr(STDIN_FILENO, &now);
      return SameSettings(now, changed) ? "" : "the second RestoreSettings changed the terminal";
    });
    const int status = child.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
    EXPECT_EQ(child.Report(), "");
    EXPECT_TRUE(SameSettings(pty.Settings(), restore_first ? changed : pty.original()));
  }
}

// Held, SIGTTOU no longer stops a terminal change from the background, so the restore must
// see for itself that another job has the terminal now, and leave that job's settings alone.
TEST(PosixTerminal, RestoreFromTheBackgroundWhileHeldLeavesTheTerminal) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ready());
  termios foreground_settings = pty.original();
  foreground_settings.c_lflag &= ~(ICANON | ECHO);
  Child child(OnTerminal(pty), [&]() -> std::string {
    PosixTerminal terminal;
    terminal.HoldTerminationSignals();
    const pid_t other_job = fork();
    if (other_job == 0) {
      setpgid(0, 0);
      pause();
      _exit(0);
    }
    setpgid(other_job, other_job);
    std::string failure;
    if (tcsetpgrp(STDIN_FILENO, other_job) != 0) failure = "could not hand the terminal over";
    tcsetattr(STDIN_FILENO, TCSANOW, &foreground_settings);
    terminal.RestoreSettings();
    termios now{};
    tcgetattr(STDIN_FILENO, &now);
    if (failure.empty() && !SameSettings(now, foreground_settings)) {
      failure = "the restore changed the other job's settings";
    }
    kill(other_job, SIGKILL);
    waitpid(other_job, nullptr, 0);
    terminal.ReleaseTerminationSignals();
    return failure;
  });
  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  EXPECT_EQ(child.Report(), "");
  EXPECT_TRUE(SameSettings(pty.Settings(), foreground_settings));
}

// A shell that is hung up while the program waits takes the foreground back before the program
// ends. In the background of a group that is not orphaned (its shell is in the same session), the
// program still gives the settings back, and is not stopped for it, whether it ends by a signal
// or by itself.
TEST(PosixTerminal, EndInTheBackgroundGivesTheProgramModeBack) {
  for (const bool by_signal : {true, false}) {
    SCOPED_TRACE(by_signal ? "hang-up signal" : "RestoreSettings");
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    Child shell(OnTerminal(pty), [&]() -> std::string {
      // As a job-control shell does, so that it can take the terminal back from the background.
      signal(SIGTTOU, SIG_IGN);
      Pipe go;
      Pipe ready;
      const pid_t program = fork();
      if (program == 0) {
        signal(SIGTTOU, SIG_DFL);
        setpgid(0, 0);
        char byte = 0;
        if (read(go.read_end, &byte, 1) != 1) _exit(3);
        PosixTerminal terminal;
        WriteText(ready.write_end, "R");
        if (read(go.read_end, &byte, 1) != 1) _exit(3);
        terminal.RestoreSettings();
        _exit(0);
      }
      setpgid(program, program);
      tcsetpgrp(STDIN_FILENO, program);
      WriteText(go.write_end, "g");
      char started = 0;
      if (read(ready.read_end, &started, 1) != 1) return "the program did not start";
      termios now{};
      tcgetattr(STDIN_FILENO, &now);
      if (SameSettings(now, pty.original())) return "the program's mode is not set";
      tcsetpgrp(STDIN_FILENO, getpgrp());
      if (by_signal) {
        kill(program, SIGHUP);
      } else {
        WriteText(go.write_end, "g");
      }
      int status = 0;
      waitpid(program, &status, WUNTRACED);
      std::string failure;
      if (WIFSTOPPED(status)) {
        failure = "the program was " + DescribeStatus(status);
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
      } else if (by_signal ? !(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)
                           : !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        failure = "the program " + DescribeStatus(status);
      } else if (tcgetattr(STDIN_FILENO, &now) != 0 || !SameSettings(now, pty.original())) {
        failure = "the terminal was left in the program's mode";
      }
      return failure;
    });
    const int status = shell.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
    EXPECT_EQ(shell.Report(), "");
  }
}

// Every later call of these by this process meets `action` (a seccomp return). False when the
// system does not allow it.
bool Forbid(const std::vector<long>& forbidden, unsigned action) {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const long call : forbidden) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes every later poll of this process fail.
bool ForbidPoll() {
  return Forbid(
      {
#ifdef SYS_poll
          SYS_poll,
#endif
#ifdef SYS_ppoll_time64
          SYS_ppoll_time64,
#endif
          SYS_ppoll,
      },
      SECCOMP_RET_ERRNO | EPERM);
}

// A wait without a time-out is the read itself, sleeping in the kernel: it needs no poll. On a
// descriptor inherited in non-blocking mode the read cannot sleep, and poll waits instead.
TEST(PosixTerminal, WaitWithoutTimeOutIsTheRead) {
  for (const bool non_blocking : {true, false}) {
    SCOPED_TRACE(non_blocking ? "non-blocking descriptor" : "poll forbidden");
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    Child child(OnTerminal(pty), [&]() -> std::string {
      if (non_blocking) {
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
      } else if (!ForbidPoll()) {
        WriteText(STDOUT_FILENO, "R");
        return "skip";
      }
      PosixTerminal terminal;
      return SignalReadyThenRead(terminal, 'R', 'x');
    });
    ASSERT_EQ(pty.OutputUntil("R"), "R");
    child.AwaitSleep();
    pty.Type("x");
    const int status = child.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
    const std::string report = child.Report();
    if (report == "skip") {
      GTEST_SKIP() << "this system does not let a process forbid itself poll";
    }
    EXPECT_EQ(report, "");
  }
}

TEST(PosixTerminal, RedirectedInputIsReadOneByteAtATimeUntilItsEnd) {
  Pipe input;
  Pipe output;
  WriteText(input.write_end, "abc");
  input.CloseWrite();
  Child child({input.read_end, output.write_end}, []() -> std::string {
    PrepareProcess();
    PosixTerminal terminal;
    if (terminal.InputIsConsole() || terminal.OutputIsConsole()) return "seen as a terminal";
    std::array<std::uint8_t, 8> buffer{};
    for (const char expected : {'a', 'b'}) {
      if (terminal.ReadInput(buffer, -1) != 1 || buffer[0] != expected) return "not one byte";
    }
    // What a later reader of the same input gets: nothing was read ahead.
    char rest[8];
    if (read(STDIN_FILENO, rest, sizeof rest) != 1 || rest[0] != 'c') return "input read ahead";
    if (terminal.ReadInput(buffer, -1) != Terminal::kEndOfInput) return "no end of input";
    if (terminal.ReadInput(buffer, 10) != Terminal::kEndOfInput) return "end of input forgotten";
    // Nobody reads the output: the write fails, and the run goes on.
    terminal.Write("lost");
    terminal.Flush();
    return "";
  });
  input.CloseRead();
  output.CloseRead();
  output.CloseWrite();

  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  EXPECT_EQ(child.Report(), "");
}

TEST(PosixTerminal, RedirectedInputWithoutDataTimesOut) {
  Pipe input;
  Pipe output;
  Child child({input.read_end, output.write_end}, []() -> std::string {
    PosixTerminal terminal;
    std::array<std::uint8_t, 1> buffer{};
    return terminal.ReadInput(buffer, 20) == Terminal::kTimedOut ? "" : "no time-out";
  });
  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  EXPECT_EQ(child.Report(), "");
}

TEST(PosixTerminal, ColumnsComeFromTheTerminalOrAre80) {
  struct Case {
    const char* name;
    unsigned short pty_columns;
    bool output_on_terminal;
    bool controlling_terminal;
    const char* expected;
  };
  const Case cases[] = {
      {"output on the terminal", 132, true, true, "132"},
      {"output redirected, controlling terminal", 100, false, true, "100"},
      {"terminal reports no width", 0, true, true, "80"},
      {"no terminal at all", 100, false, false, "80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty(c.pty_columns);
    ASSERT_TRUE(pty.ready());
    Pipe redirected;
    const ChildStreams streams{
        .input = c.controlling_terminal ? pty.slave() : redirected.read_end,
        .output = c.output_on_terminal ? pty.slave() : redirected.write_end,
        .controlling_terminal = c.controlling_terminal ? pty.slave() : -1,
    };
    Child child(streams, []() -> std::string {
      PosixTerminal terminal;
      return std::to_string(terminal.Columns());
    });
    child.Finish();
    EXPECT_EQ(child.Report(), c.expected);
  }
}

// The character set is the locale's, as the C library reads the variables, or as the name of a
// locale that is not installed gives it; output that is not the terminal shows no characters.
TEST(PosixTerminal, ScreenShowsUtf8WhenTheLocalesCharacterSetIsUtf8) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;
    bool output_on_terminal;
    const char* expected;
  };
  const Case cases[] = {
      {{{"LANG", "C.UTF-8"}}, true, "utf-8"},
      {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, true, "bytes"},
      {{{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, true, "utf-8"},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, true, "utf-8"},
      // Not installed here: the name tells.
      {{{"LANG", "xx_XX.UTF-8"}}, true, "utf-8"},
      {{{"LC_ALL", "xx_XX.utf8@euro"}}, true, "utf-8"},
      {{{"LANG", "xx_XX.ISO-8859-1"}}, true, "bytes"},
      {{{"LANG", "xx_XX"}}, true, "bytes"},
      {{{"LC_ALL", "xx_XX.ISO-8859-1"}, {"LANG", "C.UTF-8"}}, true, "bytes"},
      {{}, true, "bytes"},
      {{{"LANG", "C.UTF-8"}}, false, "bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.variables));
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    Pipe redirected;
    const ChildStreams streams{.input = pty.slave(),
                               .output = c.output_on_terminal ? pty.slave() : redirected.write_end,
                               .controlling_terminal = pty.slave()};
    Child child(streams, [&]() -> std::string {
      for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(variable);
      for (const auto& [name, value] : c.variables) setenv(name, value, 1);
      const PosixTerminal terminal;
      // Only the answer changed: the program's own locale is still C.
      if (std::string(std::setlocale(LC_CTYPE, nullptr)) != "C") return "locale left changed";
      return terminal.ScreenShowsUtf8() ? "utf-8" : "bytes";
    });
    child.Finish();
    EXPECT_EQ(child.Report(), c.expected);
  }
}

TEST(PosixTerminal, ClearDisplayReachesTheTerminalButNeverRedirectedOutput) {
  constexpr std::string_view kClear = "\x1b[H\x1b[2J";
  struct Case {
    const char* name;
    bool output_on_terminal;
    bool controlling_terminal;
    std::string on_output;
    std::string on_terminal;
  };
  const std::string text = "before" + std::string(kClear) + "after";
  const Case cases[] = {
      {"output on the terminal", true, true, "", text},
      {"output redirected", false, true, "beforeafter", std::string(kClear)},
      {"no terminal at all", false, false, "beforeafter", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    Pipe input;
    Pipe redirected;
    const ChildStreams streams{.input = input.read_end,
                               .output = c.output_on_terminal ? pty.slave() : redirected.write_end,
                               .controlling_terminal = c.controlling_terminal ? pty.slave() : -1};
    Child child(streams, []() -> std::string {
      PosixTerminal terminal;
      terminal.Write("before");
      terminal.ClearDisplay();
      terminal.Write("after");
      terminal.Flush();
      WriteText(STDOUT_FILENO, "#");  // Marks the end on the terminal.
      return "";
    });
    redirected.CloseWrite();
    const int status = child.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
    if (c.output_on_terminal) {
      EXPECT_EQ(pty.OutputUntil("#"), c.on_terminal + "#");
    } else {
      EXPECT_EQ(ReadToEnd(redirected.read_end), c.on_output + "#");
      // Whatever reached the terminal, once the child has gone.
      pty.Watch(std::chrono::milliseconds(100));
      EXPECT_EQ(pty.output(), c.on_terminal);
    }
  }
}

// Pieces around and across the buffer's size; the last one goes out only at destruction.
TEST(PosixTerminal, WrittenBytesArriveWholeAndInOrder) {
  Pipe input;
  Pipe output;
  Child child({input.read_end, output.write_end}, []() -> std::string {
    PosixTerminal terminal;
    char next = 'a';
    for (const std::size_t size : {1, 4095, 1, 4096, 4097, 100, 3}) {
      terminal.Write(std::string(size, next));
      next = static_cast<char>(next + 1);
    }
    return "";
  });
  output.CloseWrite();
  const std::string received = ReadToEnd(output.read_end);
  const int status = child.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);

  std::string expected;
  char next = 'a';
  for (const std::size_t size : {1, 4095, 1, 4096, 4097, 100, 3}) {
    expected.append(size, next);
    next = static_cast<char>(next + 1);
  }
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "bytes lost or out of order";
}

// A confirmed run releases the signals once its files are in order and again in the console's
// end; an aborted one only there. A release with nothing held, and a second hold, make no
// system call: once the filter is set, any call on the signal mask ends the child by SIGSYS.
TEST(PosixTerminal, OnlyAChangeOfTheHoldReachesTheSystem) {
  enum class Step { kHold, kRelease, kFilter };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool calls_after_filter;
  };
  const Case cases[] = {
      {"a second release", {Step::kHold, Step::kRelease, Step::kFilter, Step::kRelease}, false},
      {"a release with nothing held", {Step::kFilter, Step::kRelease}, false},
      {"a second hold", {Step::kHold, Step::kFilter, Step::kHold}, false},
      // The filter does catch a change.
      {"a release of what is held", {Step::kHold, Step::kFilter, Step::kRelease}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe input;
    Pipe output;
    // Without a terminal nothing else touches the mask, the restore at destruction included.
    Child child({input.read_end, output.write_end}, [&]() -> std::string {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      PosixTerminal terminal;
      for (const Step step : c.steps) {
        if (step == Step::kHold) terminal.HoldTerminationSignals();
        if (step == Step::kRelease) terminal.ReleaseTerminationSignals();
        if (step == Step::kFilter && !Forbid({SYS_rt_sigprocmask}, SECCOMP_RET_KILL_PROCESS)) {
          return "skip";
        }
      }
      return "";
    });
    const int status = child.Finish();
    const std::string report = child.Report();
    if (report == "skip") GTEST_SKIP() << "this system does not let a process filter its calls";
    if (c.calls_after_filter) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << DescribeStatus(status);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
      EXPECT_EQ(report, "");
    }
  }
}

}  // namespace
