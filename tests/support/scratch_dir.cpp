#include "scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace e2e {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string DefaultBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// A test may leave a directory without write or search permission; open it up again so that
// its contents can go, also when the tests do not run as root.
int OpenUp(const char* path, const struct stat* status, int type, FTW*) {
  if (type == FTW_D || type == FTW_DNR) ::chmod(path, (status->st_mode & 07777) | 0700);
  return 0;
}

int RemoveOne(const char* path, const struct stat*, int type, FTW*) {
  if (type == FTW_DP || type == FTW_DNR || type == FTW_D) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;
}

}  // namespace

ScratchDir::ScratchDir() : ScratchDir(DefaultBase()) {}

ScratchDir::ScratchDir(const std::string& base) {
  std::string pattern = base + "/quorvelt-e2e-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp " + pattern);
  path_ = pattern;
  // Open to every user: some tests run the program under an unprivileged account.
  if (::chmod(path_.c_str(), 0755) != 0) Fail("chmod " + path_);
}

ScratchDir::~ScratchDir() {
  ::nftw(path_.c_str(), OpenUp, 16, FTW_PHYS);
  ::nftw(path_.c_str(), RemoveOne, 16, FTW_PHYS | FTW_DEPTH);
}

void WriteFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) Fail("create " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) Fail("write " + path);
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
  // The mode as asked, whatever the umask.
  if (::chmod(path.c_str(), mode) != 0) Fail("chmod " + path);
}

std::string ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open " + path);
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) Fail("read " + path);
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

mode_t PermissionsOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) Fail("stat " + path);
  return status.st_mode & 07777;
}

void MakeFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) Fail("mkdir " + path);
  if (::chmod(path.c_str(), mode) != 0) Fail("chmod " + path);
}

std::vector<std::string> ListNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) Fail("opendir " + directory);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  std::ranges::sort(names);
  return names;
}

void GiveTo(const std::string& path, uid_t user, gid_t group) {
  if (::lchown(path.c_str(), user, group) != 0) Fail("chown " + path);
}

}  // namespace e2e
