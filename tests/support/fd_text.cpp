#include "fd_text.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

void WriteText(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string ReadToEnd(int fd, std::chrono::milliseconds limit) {
  std::string got;
  for (;;) {
    pollfd input{fd, POLLIN, 0};
    if (::poll(&input, 1, static_cast<int>(limit.count())) <= 0) return got;
    char chunk[4096];
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return got;
    got.append(chunk, static_cast<std::size_t>(count));
  }
}
