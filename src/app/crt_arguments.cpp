#include "app/crt_arguments.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string JoinCrtArguments(std::string_view command_tail) {
  std::string joined;
  std::size_t at = 0;
  bool first = true;
  for (;;) {
    while (at < command_tail.size() && IsBlank(command_tail[at])) ++at;
    if (at == command_tail.size()) return joined;
    if (!first) joined += ' ';
    first = false;
    bool quoted = false;
    while (at < command_tail.size()) {
      std::size_t backslashes = 0;
      while (at < command_tail.size() && command_tail[at] == '\\') {
        ++backslashes;
        ++at;
      }
      bool literal = true;
      if (at < command_tail.size() && command_tail[at] == '"') {
        if (backslashes % 2 == 0) {
          // Two quotes inside a quoted part: the second is kept, and the part ends.
          if (quoted && at + 1 < command_tail.size() && command_tail[at + 1] == '"') {
            ++at;
          } else {
            literal = false;
          }
          quoted = !quoted;
        }
        backslashes /= 2;
      }
      joined.append(backslashes, '\\');
      if (at == command_tail.size() || (!quoted && IsBlank(command_tail[at]))) break;
      if (literal) joined += command_tail[at];
      ++at;
    }
  }
}
