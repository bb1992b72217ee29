#include "console/terminal_posix.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/terminal_keys.h"
#include "console/terminal_session_posix.h"
#include "text/ascii_upper.h"
#include "text/text_part.h"

namespace {

constexpr int kDefaultColumns = 80;
constexpr std::string_view kClearPage = "\x1b[H\x1b[2J";

// Writes everything unless the descriptor fails; then the rest is dropped, since a failed
// write is ignored and the run goes on.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor inherited in non-blocking mode: sleep until it takes more.
      pollfd output{fd, POLLOUT, 0};
      if (poll(&output, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;
  }
}

// With output redirected the width is still the screen's, read from the controlling terminal.
// `no_terminal` tells that the process has none (ENXIO): it makes no new session, so it never
// gets one, and /dev/tty need not be tried again.
int ReadColumns(bool output_is_console, bool& no_terminal) {
  winsize size{};
  bool known = false;
  no_terminal = false;
  if (output_is_console) {
    known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
  } else {
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
      no_terminal = errno == ENXIO;
      return kDefaultColumns;
    }
    known = ioctl(tty, TIOCGWINSZ, &size) == 0;
    close(tty);
  }
  return known && size.ws_col > 0 ? size.ws_col : kDefaultColumns;
}

// A locale's name, language_TERRITORY.codeset@modifier, names UTF-8 as its character set.
bool NamesUtf8(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view codeset = TextPart(locale, dot + 1, locale.find('@', dot) - dot - 1);
  return AsciiEqualInAnyCase(codeset, "UTF-8") || AsciiEqualInAnyCase(codeset, "UTF8");
}

// Whether the user's locale (LC_ALL, else LC_CTYPE, else LANG, as the C library takes them)
// has the terminal show UTF-8: its character set as the library reports it, or, for a locale
// that is not installed here (a remote login, say), as its name gives it; the terminal shows
// that character set all the same. The program itself keeps the C locale: every other byte
// rule stays locale-free.
bool LocaleShowsUtf8() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
  }
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return NamesUtf8(value);
  }
  return false;
}

// The blocking read sleeps in the kernel by itself; only a descriptor inherited in non-blocking
// mode needs poll to wait for it.
std::ptrdiff_t ReadWhenReady(std::uint8_t* data, std::size_t wanted) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, data, wanted);
    if (got > 0) return got;
    if (got == 0) return Terminal::kEndOfInput;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Terminal::kEndOfInput;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, -1) < 0 && errno != EINTR) return Terminal::kEndOfInput;
  }
}

// A stream is the console only when it is the controlling terminal. Another terminal (a second
// window's, say) is a device like any other: the screen is not cleared there, nor its keys
// read raw. The system tells a terminal's session only to the session it controls (a terminal
// belongs to one at most); a descriptor opened through /dev/tty shows that name's device, so
// only the session tells the controlling terminal.
bool IsControllingTerminal(int fd) {
  if (isatty(fd) != 1) return false;
  const pid_t session = getsid(0);
  return session != -1 && tcgetsid(fd) == session;
}

// A descriptor that writes to the terminal on standard input, the controlling one: standard
// output when that is the console too, else one opened for the purpose.
int TerminalOfInput(bool output_is_console) {
  if (output_is_console) return STDOUT_FILENO;
  return open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

PosixTerminal::PosixTerminal()
    : input_is_console_(IsControllingTerminal(STDIN_FILENO)),
      output_is_console_(IsControllingTerminal(STDOUT_FILENO)),
      columns_(ReadColumns(output_is_console_, no_terminal_)),
      screen_utf8_(output_is_console_ && LocaleShowsUtf8()) {
  // Only a terminal sends key strings; redirected input is taken byte by byte. Where the
  // terminal library cannot load the entry (without the memory for it, say), the common
  // terminals' keys are still known, as without a database.
  PasteBrackets paste;
  if (input_is_console_) {
    // Outside the stack and touched only here: a run without a terminal never faults it in.
    static constinit TerminalKey key_room[kMostTerminalKeys] = {};
    const TerminalStrings strings = LoadTerminalStrings(std::getenv("TERM"), key_room);
    terminal_keys_ = strings.keys;
    paste = strings.paste;
  }
  // Pastes are marked on the keyboard's own terminal, even when output goes elsewhere.
  StartTerminalSession(
      input_is_console_, paste,
      input_is_console_ && paste.Known() ? TerminalOfInput(output_is_console_) : -1);
}

PosixTerminal::~PosixTerminal() {
  Flush();
  RestoreSettings();
}

void PosixTerminal::StandardOutput::Send(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

void PosixTerminal::Write(std::string_view bytes) { output_.Write(bytes); }

void PosixTerminal::Flush() { output_.Flush(); }

void PosixTerminal::ClearDisplay() {
  if (output_is_console_) {
    Write(kClearPage);
    return;
  }
  if (no_terminal_) return;
  const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;
  WriteAll(tty, kClearPage.data(), kClearPage.size());
  close(tty);
}

std::ptrdiff_t PosixTerminal::ReadInput(std::span<std::uint8_t> buffer, int timeout_ms) {
  if (buffer.empty()) return kTimedOut;
  const std::size_t wanted = input_is_console_ ? buffer.size() : 1;
  if (timeout_ms < 0) return ReadWhenReady(buffer.data(), wanted);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int wait_ms = timeout_ms;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, wait_ms);
    if (ready == 0) return kTimedOut;
    if (ready > 0) {
      // Also taken when poll reports a hang-up or an error: read then tells which it is.
      const ssize_t got = read(STDIN_FILENO, buffer.data(), wanted);
      if (got > 0) return got;
      if (got == 0) return kEndOfInput;
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return kEndOfInput;
    } else if (errno != EINTR) {
      return kEndOfInput;
    }
    // Interrupted (a continue after a stop, for one): wait again for what is left.
    wait_ms = MillisecondsLeft(deadline);
  }
}

void PosixTerminal::DiscardTypedAhead() {
  if (input_is_console_) tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixTerminal::Pause(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Only a change reaches the system: a run's end releases once the files are in order and again
// in the console's end, and a mask the program did not change stays as the process found it.
void PosixTerminal::HoldTerminationSignals() {
  if (signals_held_) return;
  BlockTerminationSignals();
  signals_held_ = true;
}

void PosixTerminal::ReleaseTerminationSignals() {
  if (!signals_held_) return;
  signals_held_ = false;
  UnblockTerminationSignals();
}

void PosixTerminal::RestoreSettings() { RestoreSavedTerminalSettings(); }
