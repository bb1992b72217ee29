#include "support/terminal_database.h"

#include <filesystem>
#include <system_error>

bool TerminalEntryInstalled(const std::string& name) {
  if (name.empty()) return false;
  for (const char* directory : TERMINAL_DATABASE_DIRECTORIES) {
    std::error_code error;
    if (std::filesystem::exists(std::string(directory) + "/" + name[0] + "/" + name, error)) {
      return true;
    }
  }
  return false;
}
