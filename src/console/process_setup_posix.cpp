#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "console/process_setup.h"

void PrepareProcess() {
  // A closed standard descriptor would be the number of the next file opened: one look at all
  // three, which poll marks POLLNVAL when closed, without waiting for anything.
  pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool looked = ::poll(standard, 3, 0) >= 0;
  for (const pollfd& stream : standard) {
    // Opened in order, each takes the lowest free number: the one that was closed.
    const bool closed = looked ? (stream.revents & POLLNVAL) != 0
                               : ::fcntl(stream.fd, F_GETFD) == -1 && errno == EBADF;
    if (closed) ::open("/dev/null", O_RDWR);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    ::sigaction(signal_number, &ignore, nullptr);
  }
}
