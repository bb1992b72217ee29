#include "support/terminal_database.h"

#include <filesystem>
#include <system_error>

bool TerminalEntryInstalled(const std::string& name) {
  if (name.empty()) return false;
  for (const char* folder : TERMINAL_DATABASE_FOLDERS) {
    std::error_code error;
    if (std::filesystem::exists(std::string(folder) + "/" + name[0] + "/" + name, error)) {
      return true;
    }
  }
  return false;
}

bool MissingEntries::Installed(const std::string& name, const std::string& package) {
  if (TerminalEntryInstalled(name)) return true;
  missing_.push_back(name + " (Debian package " + package + ")");
  return false;
}

std::string MissingEntries::List() const {
  std::string list = "terminal database entries not installed:";
  for (const std::string& entry : missing_) list += " " + entry;
  return list;
}
