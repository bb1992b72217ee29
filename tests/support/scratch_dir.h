#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// A fresh directory for one test, removed with everything in it when the test ends.
class ScratchDir {
 public:
  // Under $TMPDIR, or /tmp when it is not set.
  ScratchDir();
  // Under the given directory, for a test that needs another file system.
  explicit ScratchDir(const std::string& base);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
// Whether the name exists, a dangling symbolic link included.
bool Exists(const std::string& path);
mode_t PermissionsOf(const std::string& path);
void MakeFolder(const std::string& path, mode_t mode = 0755);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListNames(const std::string& directory);
// Gives the file (not following a link) to the user and group.
void GiveTo(const std::string& path, uid_t user, gid_t group);

}  // namespace e2e
