#include "forked_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "fd_text.h"
#include "process_state.h"
#include "pseudo_terminal.h"

namespace {

// Sleeps until the child has ended or the deadline has passed, without reaping it. False
// also where the system has no process descriptors: the caller then looks for itself.
bool SleepUntilEnded(pid_t child, std::chrono::steady_clock::time_point deadline) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (pidfd < 0) return false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watched{pidfd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    ::close(pidfd);
    return ready > 0;
  }
}

}  // namespace

ChildStreams OnTerminal(const PseudoTerminal& terminal) {
  return {terminal.slave(), terminal.slave(), terminal.slave(), terminal.slave()};
}

ForkedChild::ForkedChild(const ChildStreams& streams, const ChildBody& body) {
  if (!report_.ok()) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ > 0) {
    report_.CloseWrite();
    return;
  }
  ::setsid();
  if (streams.controlling_terminal >= 0 &&
      ::ioctl(streams.controlling_terminal, TIOCSCTTY, 0) != 0) {
    ChildFailed("TIOCSCTTY");
  }
  if (::dup2(streams.input, STDIN_FILENO) < 0 || ::dup2(streams.output, STDOUT_FILENO) < 0 ||
      (streams.errors >= 0 && ::dup2(streams.errors, STDERR_FILENO) < 0)) {
    ChildFailed("dup2");
  }
  for (int fd = 3; fd < 256; ++fd) {
    if (fd != report_.write_end) ::close(fd);
  }
  const std::string report = body();
  WriteText(report_.write_end, report);
  ::_exit(0);
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0 && !reaped_) Kill();
}

std::optional<int> ForkedChild::Wait(std::chrono::milliseconds limit, int options,
                                     const std::function<void()>& meanwhile) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Stops wake no process descriptor, and `meanwhile` needs the looks.
  const bool may_sleep = !meanwhile && (options & WUNTRACED) == 0;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, options | WNOHANG);
    if (got == pid_) {
      reaped_ = !WIFSTOPPED(status);
      return status;
    }
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    if (may_sleep && SleepUntilEnded(pid_, deadline)) continue;
    if (meanwhile) {
      meanwhile();
    } else {
      ::poll(nullptr, 0, 5);
    }
  }
}

int ForkedChild::Kill() {
  int status = 0;
  if (pid_ <= 0 || reaped_) return status;
  // The group first: it is the child's own, as the child leads a session.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return status;
}

std::string ForkedChild::Report() { return ReadToEnd(report_.read_end); }

void ForkedChild::AwaitSleep() const {
  for (int waited = 0; waited < 10000; ++waited) {
    const char state = ProcessState(pid_);
    if (state != 'R' && state != 'D') return;
    ::poll(nullptr, 0, 1);
  }
}

std::vector<char*> ExecPointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

ChildBody ExecBody(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, const std::string& directory) {
  struct Image {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::string directory;
    std::vector<char*> argv_pointers;
    std::vector<char*> environment_pointers;
  };
  auto image = std::make_shared<Image>(Image{argv, environment, directory, {}, {}});
  image->argv_pointers = ExecPointers(image->argv);
  image->environment_pointers = ExecPointers(image->environment);
  return [image]() -> std::string {
    if (!image->directory.empty() && ::chdir(image->directory.c_str()) != 0) {
      ChildFailed("chdir");
    }
    ::execve(image->argv_pointers[0], image->argv_pointers.data(),
             image->environment_pointers.data());
    ChildFailed("execve");
  };
}

void ChildFailed(const char* what) {
  const char* reason = std::strerror(errno);
  WriteText(STDERR_FILENO, what);
  WriteText(STDERR_FILENO, ": ");
  WriteText(STDERR_FILENO, reason);
  WriteText(STDERR_FILENO, "\n");
  ::_exit(127);
}
