#include "app/command_line_win32.h"

#include <windows.h>

#include "app/command_line.h"
#include "app/crt_arguments.h"
#include "text/wide_text_win32.h"

std::wstring_view CommandTail(std::wstring_view command_line) {
  bool quoted = false;
  std::size_t at = 0;
  for (; at < command_line.size(); ++at) {
    const wchar_t c = command_line[at];
    if (c == L'"') {
      quoted = !quoted;
    } else if (!quoted && (c == L' ' || c == L'\t')) {
      break;
    }
  }
  return command_line.substr(at);
}

CommandText GetCommandText(int, const char* const*) {
  // The quoting characters are ASCII, so undoing them in UTF-8 is undoing them in UTF-16.
  return CommandText(JoinCrtArguments(NarrowToUtf8(CommandTail(GetCommandLineW()))));
}
