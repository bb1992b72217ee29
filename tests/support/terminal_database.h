#pragma once

#include <string>
#include <vector>

// Where the system's terminal database may keep its entries, one folder per first letter.
inline constexpr const char* TERMINAL_DATABASE_FOLDERS[] = {"/etc/terminfo", "/lib/terminfo",
                                                            "/usr/share/terminfo"};

// Whether the database has an entry of this name, seen from the files, not through the library.
bool TerminalEntryInstalled(const std::string& name);

// The entries a test wanted but could not find, so that it checks the others and then skips,
// naming what it left out.
class MissingEntries {
 public:
  // Whether the entry is installed; noted, with the package that has it, when not.
  bool Installed(const std::string& name, const std::string& package);
  bool empty() const { return missing_.empty(); }
  // What was left out, for the message of the skip.
  std::string List() const;

 private:
  std::vector<std::string> missing_;
};
