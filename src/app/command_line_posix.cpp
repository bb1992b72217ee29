#include "app/command_line.h"

CommandText GetCommandText(int argc, const char* const* argv) {
  return CommandText(std::span<const char* const>(argv + 1, argc > 1 ? argc - 1 : 0));
}
