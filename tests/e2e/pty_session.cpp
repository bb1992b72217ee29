/*
 * Runs a program on a pseudo-terminal of its own and plays the person at it: typed bytes go into
 * the master end, and what comes back gathers in output_. The constructor prepares the terminal
 * before it forks, so the program finds it complete. Output is read only inside Type and the
 * waiting calls. The slave end stays open here as well, so the settings can still be read after
 * the program has ended.
 */
#include "e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment, const std::string& directory) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  const char* slave_name = ::ptsname(master_);
  if (slave_name == nullptr) return;
  slave_ = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return;
  // As a terminal window starts: line editing, echo, the signal keys, CR as Enter.
  termios settings{};
  ::tcgetattr(slave_, &settings);
  settings.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  settings.c_iflag |= ICRNL;
  ::tcsetattr(slave_, TCSANOW, &settings);
  ::tcgetattr(slave_, &original_);
  const winsize size{24, 80, 0, 0};
  ::ioctl(slave_, TIOCSWINSZ, &size);

  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = environment;
  // The pointers lead into the two copies above. All of this is built before the fork, since the
  // child must not allocate.
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> variable_pointers = Pointers(variables);
  pid_ = ::fork();
  // The parent leaves here, and so does a failed fork with -1. The child goes on to setsid, which
  // must come before it can take the terminal as its controlling one.
  if (pid_ != 0) return;
  // Only async-signal-safe calls in the child.
  ::setsid();
  ::ioctl(slave_, TIOCSCTTY, 0);
  // The copies do not inherit close-on-exec, so they outlive execve while the descriptors they
  // came from close.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(slave_, fd);
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  ::execve(argument_pointers[0], argument_pointers.data(), variable_pointers.data());
  ::_exit(127);
}

PtySession::~PtySession() {
  // The first kill reaches the program's whole group; the second covers a child that has not yet
  // called setsid and so has no group of its own. A reaped id is left alone, as another process
  // may have it by now.
  if (pid_ > 0 && !reaped_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

termios PtySession::Settings() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

pid_t PtySession::ForegroundGroup() const { return ::tcgetpgrp(master_); }

void PtySession::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // The terminal is full: taking output lets a program blocked on writing go on and read its
      // input.
      ReadAvailable(10);
      continue;
    }
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void PtySession::ReadAvailable(int timeout_ms) {
  pollfd input{master_, POLLIN, 0};
  if (::poll(&input, 1, timeout_ms) <= 0) return;
  char chunk[4096];
  const ssize_t count = ::read(master_, chunk, sizeof chunk);
  if (count > 0) output_.append(chunk, static_cast<std::size_t>(count));
}

bool PtySession::WaitForOutput(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The search covers everything gathered so far, so text split between two reads is found, and
  // text from before the call counts too.
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ReadAvailable(20);
  }
  return true;
}

void PtySession::Watch(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) ReadAvailable(20);
}

std::optional<int> PtySession::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // This is the raw wait status, to be taken apart with WIFEXITED and its kin: on Linux, exit
    // code 3 arrives as 768.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Reading keeps the program from blocking on a full terminal.
    ReadAvailable(10);
  }
}

}  // namespace e2e
