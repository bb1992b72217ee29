#include "console/terminal_win32.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace {

constexpr int kDefaultColumns = 80;
// The status a process ended by a console event has, as when Windows ends it itself.
constexpr UINT kEndedByConsoleEvent = 0xC000013A;

// What the run found at start and must put back at every end, also from the control handler,
// which Windows runs on a thread of its own.
struct SavedConsole {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  UINT input_code_page = 0;
  UINT output_code_page = 0;
  bool input_mode_saved = false;
  bool output_mode_saved = false;
  bool code_pages_saved = false;
  // Pastes were asked to come marked: the console is told to stop before its modes go back.
  bool pastes_marked = false;
};
SavedConsole saved;
// Only the first terminal of a process saves settings.
bool started = false;
// 0 until the settings have been given back; then 1, for good.
volatile LONG given_back = 0;
// Signalled while no file work is under way: a close, logoff or shutdown waits for it.
HANDLE not_held = nullptr;

// xterm's bracketed paste, mode 2004, which the Windows consoles that mark pastes take.
constexpr std::string_view kMarkPastes = "\x1b[?2004h";
constexpr std::string_view kStopMarkingPastes = "\x1b[?2004l";

void WriteAll(HANDLE handle, const char* data, std::size_t size);

void GiveSettingsBack() {
  if (InterlockedExchange(&given_back, 1) != 0) return;
  if (saved.pastes_marked) {
    WriteAll(saved.output, kStopMarkingPastes.data(), kStopMarkingPastes.size());
  }
  if (saved.input_mode_saved) SetConsoleMode(saved.input, saved.input_mode);
  if (saved.output_mode_saved) SetConsoleMode(saved.output, saved.output_mode);
  if (saved.code_pages_saved) {
    SetConsoleCP(saved.input_code_page);
    SetConsoleOutputCP(saved.output_code_page);
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // Ctrl-C reaches the program as a key; Ctrl-Break is ignored.
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // A rewrite under way completes or is undone first, as far as Windows grants the time.
      if (not_held != nullptr) WaitForSingleObject(not_held, INFINITE);
      GiveSettingsBack();
      ExitProcess(kEndedByConsoleEvent);
    default:
      return FALSE;
  }
}

bool IsConsole(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The console's screen buffer, also when output is redirected: the one the window shows.
HANDLE OpenScreen() {
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

int ReadColumns(HANDLE output, bool output_is_console) {
  const HANDLE screen = output_is_console ? output : OpenScreen();
  if (screen == INVALID_HANDLE_VALUE) return kDefaultColumns;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool known = GetConsoleScreenBufferInfo(screen, &info);
  if (!output_is_console) CloseHandle(screen);
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return known && columns > 0 ? columns : kDefaultColumns;
}

void WriteAll(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

// The window's rows blanked in the screen's colours, the cursor at its top left.
void ClearWindow(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) return;
  const SMALL_RECT window = info.srWindow;
  const int columns = window.Right - window.Left + 1;
  const auto width = static_cast<DWORD>(columns);
  for (SHORT row = window.Top; row <= window.Bottom; ++row) {
    const COORD start{window.Left, row};
    DWORD done = 0;
    FillConsoleOutputCharacterW(screen, L' ', width, start, &done);
    FillConsoleOutputAttribute(screen, info.wAttributes, width, start, &done);
  }
  SetConsoleCursorPosition(screen, COORD{window.Left, window.Top});
}

DWORD MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

Win32Terminal::Win32Terminal()
    : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  input_is_console_ = IsConsole(input_, input_mode);
  output_is_console_ = IsConsole(output_, output_mode);
  columns_ = ReadColumns(output_, output_is_console_);
  if (not_held == nullptr) not_held = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  if (started) return;
  started = true;

  saved.input = input_;
  saved.output = output_;
  if (input_is_console_ || output_is_console_) {
    saved.input_code_page = GetConsoleCP();
    saved.output_code_page = GetConsoleOutputCP();
    saved.code_pages_saved = true;
  }
  if (output_is_console_) {
    saved.output_mode = output_mode;
    saved.output_mode_saved = true;
  }
  if (input_is_console_) {
    saved.input_mode = input_mode;
    saved.input_mode_saved = true;
  }
  // Everything saved before anything changes, so that a handler run from here on puts all back.
  MemoryBarrier();
  if (saved.code_pages_saved) {
    // Names typed beyond ASCII reach the program, and its output reaches the screen, as UTF-8.
    SetConsoleCP(CP_UTF8);
    SetConsoleOutputCP(CP_UTF8);
  }
  if (output_is_console_) {
    // Carriage return and line feed as the program writes them; a full line wraps.
    SetConsoleMode(output_, output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  }
  if (input_is_console_) {
    // One key at a time, not echoed; Ctrl-C a key like any other. Keeps what was typed ahead.
    const DWORD keys =
        input_mode & ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                       ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    SetConsoleMode(input_, keys);
    if (output_is_console_) StartMarkedPastes(keys, output_mode);
  }
}

// Marked pastes need sequences both ways: the request goes out as one, the marks come in as
// keys that a terminal would send. A console that takes neither keeps the modes set above.
void Win32Terminal::StartMarkedPastes(DWORD input_keys_mode, DWORD output_mode) {
  const DWORD output_plain = output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  DWORD output_now = 0;
  if (!SetConsoleMode(output_, output_plain | ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
      !GetConsoleMode(output_, &output_now) ||
      (output_now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    SetConsoleMode(output_, output_plain);
    return;
  }
  if (!SetConsoleMode(input_, input_keys_mode | ENABLE_VIRTUAL_TERMINAL_INPUT)) {
    SetConsoleMode(output_, output_plain);
    return;
  }
  terminal_input_ = true;
  keys_.HandOutTerminalBytes();
  saved.pastes_marked = true;
  WriteAll(output_, kMarkPastes.data(), kMarkPastes.size());
}

Win32Terminal::~Win32Terminal() {
  Flush();
  RestoreSettings();
}

void Win32Terminal::HandleOutput::Send(std::string_view bytes) {
  WriteAll(handle_, bytes.data(), bytes.size());
}

void Win32Terminal::Write(std::string_view bytes) { output_buffer_.Write(bytes); }

void Win32Terminal::Flush() { output_buffer_.Flush(); }

void Win32Terminal::ClearDisplay() {
  // What was written before the clear must land before it.
  Flush();
  if (output_is_console_) {
    ClearWindow(output_);
    return;
  }
  const HANDLE screen = OpenScreen();
  if (screen == INVALID_HANDLE_VALUE) return;
  ClearWindow(screen);
  CloseHandle(screen);
}

std::ptrdiff_t Win32Terminal::ReadInput(std::span<std::uint8_t> buffer, int timeout_ms) {
  if (buffer.empty()) return kTimedOut;
  return input_is_console_ ? ReadKeys(buffer, timeout_ms) : ReadRedirected(buffer);
}

// A file or pipe has its bytes or its end, so a timed read needs no wait of its own.
std::ptrdiff_t Win32Terminal::ReadRedirected(std::span<std::uint8_t> buffer) {
  DWORD got = 0;
  if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE ||
      !ReadFile(input_, buffer.data(), 1, &got, nullptr) || got == 0) {
    return kEndOfInput;
  }
  return got;
}

std::ptrdiff_t Win32Terminal::ReadKeys(std::span<std::uint8_t> buffer, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (const std::size_t taken = keys_.Take(buffer); taken > 0) {
      return static_cast<std::ptrdiff_t>(taken);
    }
    if (keys_.HoldsAKey()) return kTimedOut;  // the next key needs more room than there is
    // The console handle is signalled while events wait; the thread sleeps until then.
    if (timeout_ms >= 0) {
      const DWORD waited = WaitForSingleObject(input_, MillisecondsLeft(deadline));
      if (waited == WAIT_TIMEOUT) return kTimedOut;
      if (waited != WAIT_OBJECT_0) return kEndOfInput;
    }
    // One event at a time: those after the answer stay in the console for whoever reads it
    // next, the shell's prompt among them.
    DWORD count = 0;
    if (!ReadConsoleInputW(input_, keys_.Room().data(), 1, &count)) {
      return kEndOfInput;
    }
    keys_.Filled(count);
  }
}

void Win32Terminal::DiscardTypedAhead() {
  if (!input_is_console_) return;
  FlushConsoleInputBuffer(input_);
  keys_.Clear();
}

void Win32Terminal::Pause(int milliseconds) {
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

void Win32Terminal::HoldTerminationSignals() { ResetEvent(not_held); }

void Win32Terminal::ReleaseTerminationSignals() { SetEvent(not_held); }

void Win32Terminal::RestoreSettings() { GiveSettingsBack(); }
