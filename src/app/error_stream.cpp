#include "app/error_stream.h"

#include <cstdio>

void StandardError::Write(std::string_view lines) {
  // A text stream: on Windows each line feed goes out as CR LF, as lines end there, and on
  // POSIX as itself. Standard error is unbuffered, so the C library allocates nothing for it, and
  // the text goes out at once, in one piece.
  (void)std::fwrite(lines.data(), 1, lines.size(), stderr);
  (void)std::fflush(stderr);
}
