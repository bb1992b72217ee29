#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "fd_text.h"

PseudoTerminal::PseudoTerminal(unsigned short columns) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  const char* slave_name = ::ptsname(master_);
  if (slave_name == nullptr) return;
  slave_ = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return;
  termios settings{};
  if (::tcgetattr(slave_, &settings) != 0) return;
  settings.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  settings.c_iflag |= ICRNL | IXON | IXOFF;
  if (::tcsetattr(slave_, TCSANOW, &settings) != 0 || ::tcgetattr(slave_, &original_) != 0) {
    return;
  }
  const winsize size{24, columns, 0, 0};
  ready_ = ::ioctl(slave_, TIOCSWINSZ, &size) == 0;
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

termios PseudoTerminal::Settings() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

pid_t PseudoTerminal::ForegroundGroup() const { return ::tcgetpgrp(master_); }

void PseudoTerminal::Type(std::string_view bytes) { WriteText(master_, bytes); }

void PseudoTerminal::ReadAvailable(int timeout_ms) {
  pollfd input{master_, POLLIN, 0};
  if (::poll(&input, 1, timeout_ms) <= 0) return;
  char chunk[4096];
  const ssize_t count = ::read(master_, chunk, sizeof chunk);
  if (count > 0) output_.append(chunk, static_cast<std::size_t>(count));
}

bool PseudoTerminal::WaitForOutput(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ReadAvailable(20);
  }
  return true;
}

const std::string& PseudoTerminal::OutputUntil(std::string_view text,
                                               std::chrono::milliseconds limit) {
  WaitForOutput(text, limit);
  return output_;
}

void PseudoTerminal::Watch(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) ReadAvailable(20);
}
