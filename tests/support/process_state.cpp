#include "process_state.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return 0;
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state follows the command name, which is in parentheses and may hold anything.
  const std::size_t name_end = text.rfind(") ");
  if (name_end == std::string::npos || name_end + 2 >= text.size()) return 0;
  return text[name_end + 2];
}

bool ProcessEnded(pid_t pid) {
  const char state = ProcessState(pid);
  if (state == 0) return ::kill(pid, 0) != 0 && errno == ESRCH;
  return state == 'Z' || state == 'X';
}
