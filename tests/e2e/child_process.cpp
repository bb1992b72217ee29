#include "e2e/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "forked_child.h"
#include "pipe.h"

extern char** environ;

namespace e2e {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool DropPrivileges() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 &&
         ::setresgid(kNobodyGroup, kNobodyGroup, kNobodyGroup) == 0 &&
         ::setresuid(kNobodyUser, kNobodyUser, kNobodyUser) == 0;
}

std::vector<std::string> EnvironmentFor(const ProcessRequest& request) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    bool dropped = false;
    for (const std::string& unset : request.unset) dropped = dropped || name == unset;
    for (const std::string& extra : request.environment) {
      dropped = dropped || name == std::string_view(extra).substr(0, extra.find('='));
    }
    if (!dropped) result.emplace_back(text);
  }
  result.insert(result.end(), request.environment.begin(), request.environment.end());
  return result;
}

int OpenInput(const ProcessRequest& request, Pipe& input_pipe) {
  if (request.input) {
    // Small inputs only: they must fit into the pipe before the child reads anything.
    if (request.input->size() > 4096) throw std::invalid_argument("input too large for a pipe");
    if (::write(input_pipe.write_end, request.input->data(), request.input->size()) !=
        static_cast<ssize_t>(request.input->size())) {
      Fail("write input");
    }
    input_pipe.CloseWrite();
    return input_pipe.read_end;
  }
  const std::string path = request.input_path.empty() ? "/dev/null" : request.input_path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open " + path);
  return fd;
}

void Collect(int fd, std::string& into, bool& open) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    open = false;
  }
}

}  // namespace

bool ProcessResult::ExitedWith(int code) const {
  return !timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}

ProcessResult RunProcess(const ProcessRequest& request, std::chrono::milliseconds limit) {
  std::vector<std::string> arguments = request.argv;
  std::vector<char*> argv = ExecPointers(arguments);
  std::vector<std::string> environment = EnvironmentFor(request);
  std::vector<char*> envp = ExecPointers(environment);

  Pipe input_pipe;
  Pipe output_pipe;
  Pipe error_pipe;
  if (!input_pipe.ok() || !output_pipe.ok() || !error_pipe.ok()) Fail("pipe");
  const int input_fd = OpenInput(request, input_pipe);
  int output_fd = output_pipe.write_end;
  if (!request.output_path.empty()) {
    output_fd = ::open(request.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output_fd < 0) Fail("create " + request.output_path);
  }

  if (request.output_unread) output_pipe.CloseRead();

  ForkedChild child({input_fd, output_fd, error_pipe.write_end}, [&]() -> std::string {
    if (request.close_input) ::close(STDIN_FILENO);
    // As a shell starts it: a write to a pipe without a reader ends the process unless the
    // program itself prevents that.
    ::signal(SIGPIPE, SIG_DFL);
    if (request.file_size_limit) {
      const rlimit size{*request.file_size_limit, *request.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ChildFailed("setrlimit");
      // As a shell starts it: that a write beyond the limit fails like a full disk, instead
      // of ending the process, is the program's own doing.
      ::signal(SIGXFSZ, SIG_DFL);
    }
    if (request.unprivileged && !DropPrivileges()) ChildFailed("drop privileges");
    if (!request.folder.empty() && ::chdir(request.folder.c_str()) != 0) {
      ChildFailed("chdir");
    }
    if (request.close_output_and_errors) {
      ::close(STDOUT_FILENO);
      ::close(STDERR_FILENO);
    }
    if (request.address_space_limit) {
      // Last, so that nothing of the test's own runs under it.
      const rlimit space{*request.address_space_limit, *request.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &space) != 0) ChildFailed("setrlimit");
    }
    ::execve(argv[0], argv.data(), envp.data());
    ChildFailed("execve");
  });

  if (input_fd != input_pipe.read_end) ::close(input_fd);
  input_pipe.CloseRead();
  if (output_fd != output_pipe.write_end) ::close(output_fd);
  output_pipe.CloseWrite();
  error_pipe.CloseWrite();

  ProcessResult result;
  bool output_open = request.output_path.empty() && !request.output_unread;
  bool errors_open = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (output_open || errors_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd watched[2] = {{output_open ? output_pipe.read_end : -1, POLLIN, 0},
                         {errors_open ? error_pipe.read_end : -1, POLLIN, 0}};
    const int ready = ::poll(watched, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) Fail("poll");
    if (ready <= 0) continue;
    if (watched[0].revents != 0) Collect(output_pipe.read_end, result.output, output_open);
    if (watched[1].revents != 0) Collect(error_pipe.read_end, result.errors, errors_open);
  }
  std::optional<int> status;
  if (!result.timed_out) {
    status = child.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
  }
  result.timed_out = !status;
  result.wait_status = status ? *status : child.Kill();
  if (!request.output_path.empty()) {
    const int fd = ::open(request.output_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("open " + request.output_path);
    bool open = true;
    while (open) Collect(fd, result.output, open);
    ::close(fd);
  }
  return result;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

bool UnprivilegedCanEnter(const std::string& directory) {
  ProcessRequest probe;
  probe.argv = {"/bin/sh", "-c", "cd \"$0\"", directory};
  probe.unprivileged = true;
  return RunProcess(probe).ExitedWith(0);
}

}  // namespace e2e
