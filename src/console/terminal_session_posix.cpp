#include "console/terminal_session_posix.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// Both records are complete before the flag that lets a handler read them is set. program_mode
// is the mode as the terminal reports it once set, so that it compares equal to what the
// terminal holds while nobody else has changed it.
termios saved_settings;
termios program_mode;
volatile sig_atomic_t settings_saved = 0;
// Set while the program's mode should hold; cleared for good by the restore at the end.
volatile sig_atomic_t mode_in_force = 0;
// Set once the restore at the end has put the saved settings back: from then on the terminal
// is no longer this program's to change.
volatile sig_atomic_t settings_given_back = 0;
// Where and how pastes are marked; paste_fd is -1 when they are not. paste_marked: the marks
// are asked for, and the terminal must be told to stop them at the next end or stop.
PasteBrackets paste_brackets;
int paste_fd = -1;
volatile sig_atomic_t paste_marked = 0;

// The catchable signals whose default action ends the process, apart from those ignored for
// the whole run and the file-size signal the file layer ignores. Each would end the run with
// the terminal in the program's mode, or mid-rewrite with the directory file's name missing.
// The faults are among them: sent by another process, one waits for the file work like any
// other; a genuine fault is delivered whatever the mask, and still gives the terminal back
// before it ends the process (with its core dump, if any). The real-time signals join them.
constexpr int kEndingSignals[] = {
    SIGTERM,   SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGIO,     SIGABRT, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,    SIGTRAP, SIGSYS,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

template <typename Each>
void ForEachEndingSignal(Each each) {
  for (const int signal_number : kEndingSignals) each(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    each(signal_number);
  }
}

// The ending signals and the stops that the file work holds back: a stop mid-rewrite
// would keep the directory file's name missing for as long as the process stays stopped.
sigset_t HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  ForEachEndingSignal([&held](int signal_number) { sigaddset(&held, signal_number); });
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&held, stop);
  return held;
}

const sigset_t& Held() {
  static const sigset_t held = HeldSignals();
  return held;
}

void SetDisposition(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The handlers never interrupt one another, and SIGTTOU stays held in them so that a
  // terminal change made from a handler can never stop the process.
  action.sa_mask = Held();
  sigaddset(&action.sa_mask, SIGCONT);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

// The continue handler sets the mode only while the process is in its foreground process group,
// or when it is not the controlling terminal (then no job control hands it to anyone else).
// In the background the terminal's settings belong to whoever has it now.
bool MayChangeTerminal() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground == -1) return errno == ENOTTY;
  return foreground == getpgrp();
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The settings come back at an end whenever the terminal still has the program's mode, in the
// foreground or not: a shell that was hung up takes the foreground back before the program
// ends, and would leave its terminal raw. A job that has set settings of its own keeps them.
bool ModeStillOnTerminal() {
  termios now{};
  return tcgetattr(STDIN_FILENO, &now) == 0 && SameSettings(now, program_mode);
}

// Only write(2): it runs in the handlers too. A write that fails is given up.
void WriteToTerminal(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Asked for every time the mode is set: whoever had the terminal meanwhile may have turned the
// marks off.
void MarkPastes() {
  if (paste_fd < 0) return;
  WriteToTerminal(paste_fd, paste_brackets.On());
  paste_marked = 1;
}

// Stopped whether or not the settings still need to go back: a shell that reads the terminal
// after the program may not understand the marks.
void UnmarkPastes() {
  if (paste_marked == 0) return;
  // Cleared only once written: a handler that comes first writes the whole string again.
  WriteToTerminal(paste_fd, paste_brackets.Off());
  paste_marked = 0;
}

// In a handler, whose mask holds SIGTTOU: a change from the background goes through.
void ApplySavedSettingsNow() {
  if (settings_saved == 0 || settings_given_back != 0) return;
  std::atomic_signal_fence(std::memory_order_acquire);
  UnmarkPastes();
  if (ModeStillOnTerminal()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

// The ending signals: give the terminal back, then end by the same signal so that the caller
// sees what ended the process.
void EndBySignal(int signal_number) {
  const int saved_errno = errno;
  ApplySavedSettingsNow();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
  errno = saved_errno;  // Not reached: the unblocked signal ends the process.
}

// SIGTSTP from another process: the shell that takes over must find its terminal sane.
void StopWithSettingsBack(int) {
  const int saved_errno = errno;
  ApplySavedSettingsNow();
  raise(SIGSTOP);
  errno = saved_errno;
}

// SIGCONT: whoever stopped the process may have changed the terminal meanwhile. Continued in
// the background, it leaves the terminal alone; the continue that brings it to the foreground
// reapplies the mode.
void ReapplyModeOnContinue(int) {
  const int saved_errno = errno;
  if (mode_in_force != 0 && MayChangeTerminal()) {
    std::atomic_signal_fence(std::memory_order_acquire);
    tcsetattr(STDIN_FILENO, TCSANOW, &program_mode);
    // As the terminal has it: a program started in the background gets its mode only here.
    tcgetattr(STDIN_FILENO, &program_mode);
    std::atomic_signal_fence(std::memory_order_release);
    MarkPastes();
  }
  errno = saved_errno;
}

void ChangeHeldMask(int how) { sigprocmask(how, &Held(), nullptr); }

sigset_t OnlySigttou() {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTTOU);
  return only;
}

}  // namespace

void StartTerminalSession(bool input_is_terminal, const PasteBrackets& paste, int fd) {
  if (!input_is_terminal || settings_saved != 0) return;
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  if (paste.Known() && fd >= 0) {
    paste_brackets = paste;
    paste_fd = fd;
  }
  program_mode = saved_settings;
  program_mode.c_lflag &= ~(ICANON | ECHO | ISIG);
  // Without flow control Ctrl-S cannot freeze the output (and with it the drain at the end);
  // Ctrl-S and Ctrl-Q arrive as keys.
  program_mode.c_iflag &= ~(ICRNL | IXON | IXOFF);
  program_mode.c_cc[VMIN] = 1;
  program_mode.c_cc[VTIME] = 0;
  // Held until the mode as the terminal has it is recorded: a handler compares with that.
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &Held(), &previous);
  std::atomic_signal_fence(std::memory_order_release);
  settings_saved = 1;
  // Handlers first, so that no signal can end the process between the mode change and them.
  ForEachEndingSignal([](int signal_number) { SetDisposition(signal_number, EndBySignal); });
  SetDisposition(SIGTSTP, StopWithSettingsBack);
  SetDisposition(SIGCONT, ReapplyModeOnContinue);
  mode_in_force = 1;
  // Started in the background, the terminal is the foreground job's: the mode comes with the
  // continue that brings this job to the foreground. TCSANOW keeps what was typed ahead: keys
  // pressed during start-up still count.
  if (MayChangeTerminal()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &program_mode);
    tcgetattr(STDIN_FILENO, &program_mode);
    MarkPastes();
  }
  std::atomic_signal_fence(std::memory_order_release);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void RestoreSavedTerminalSettings() {
  if (settings_saved == 0 || settings_given_back != 0) return;
  mode_in_force = 0;
  // SIGTTOU held, so that a change from the background goes through rather than stopping the
  // process. A signal that comes meanwhile gives the settings back itself.
  static const sigset_t sigttou = OnlySigttou();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &sigttou, &previous);
  UnmarkPastes();
  if (ModeStillOnTerminal()) {
    while (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_settings) != 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  // Only now: a signal that comes before this point still finds the settings to give back.
  settings_given_back = 1;
}

void BlockTerminationSignals() { ChangeHeldMask(SIG_BLOCK); }

void UnblockTerminationSignals() { ChangeHeldMask(SIG_UNBLOCK); }
