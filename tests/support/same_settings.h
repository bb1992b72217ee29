#pragma once

#include <termios.h>

#include <cstring>

// Whether a terminal has the same settings as before, as tcgetattr reports them: every flag,
// every control character and both speeds. Compared field by field, since the structure may
// have room that no call fills.
inline bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}
