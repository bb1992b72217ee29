#include "app/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "console/ascii_upper.h"

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

[[noreturn]] void Raise(Operation operation, int error_number) {
  throw SystemRunError(operation, error_number);
}

[[noreturn]] void RaiseErrno(Operation operation) { Raise(operation, errno); }

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

// Access refused for one kind of access may still allow a narrower one.
bool AccessRefused(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS ||
         error_number == ETXTBSY || error_number == EISDIR;
}

// Opens read-write, else write-only, else read-only. Gives the first refusal when all fail.
int OpenWithFallback(const std::string& path) {
  int first_error = 0;
  for (const int mode : {O_RDWR, O_WRONLY, O_RDONLY}) {
    const int fd = ::open(path.c_str(), mode | kOpenFlags);
    if (fd >= 0) return fd;
    if (first_error == 0) first_error = errno;
    if (!AccessRefused(errno)) break;
  }
  errno = first_error;
  return -1;
}

void CloseQuietly(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// Fails with the descriptor closed unless it is a regular file.
struct stat RequireRegular(Operation operation, int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    CloseQuietly(fd);
    RaiseErrno(operation);
  }
  if (!S_ISREG(status.st_mode)) {
    CloseQuietly(fd);
    Raise(operation, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  }
  return status;
}

// Whether the name still reaches the file open as fd: between an open and its lock another
// run may have deleted or replaced the name.
bool NameStillReaches(const std::string& path, const struct stat& opened) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && IdentityOf(now) == IdentityOf(opened);
}

// A few tries at taking the name and its lock together; beyond that something is racing us.
constexpr int kLockTries = 8;

}  // namespace

PosixFileSystem::PosixFileSystem() {
  // A standard stream the program was started without would hand its number to the first
  // file opened, and messages meant for the screen would land in the user's data.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
  }
  // With a file-size limit, a write beyond it must fail like a full disk and reach the
  // handler, not kill the program halfway through the rewrite.
  std::signal(SIGXFSZ, SIG_IGN);
}

PosixFileSystem::~PosixFileSystem() { CloseAll(); }

void PosixFileSystem::Remember(int fd) {
  for (int& slot : open_) {
    if (slot < 0) {
      slot = fd;
      return;
    }
  }
}

void PosixFileSystem::Forget(int fd) {
  for (int& slot : open_) {
    if (slot == fd) slot = -1;
  }
}

FileSystem::Handle PosixFileSystem::OpenExisting(Operation operation, const std::string& path,
                                                 unsigned& permissions) {
  const int fd = OpenWithFallback(path);
  if (fd < 0) RaiseErrno(operation);
  const struct stat status = RequireRegular(operation, fd);
  permissions = status.st_mode & 07777;
  Remember(fd);
  return fd;
}

FileSystem::Handle PosixFileSystem::OpenWork(Operation operation, const std::string& path) {
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    // Always a file of our own making: a left-over could be another file's name, belong to
    // someone else, carry other permission bits, or be held open by another process.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0600);
    if (fd < 0) {
      if (errno != EEXIST) RaiseErrno(operation);
      RemoveUnheld(operation, path);
      continue;
    }
    struct stat status {};
    // Another run that found the name before our lock may have removed it meanwhile.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &status) != 0 ||
        !NameStillReaches(path, status)) {
      CloseQuietly(fd);
      continue;
    }
    Remember(fd);
    return fd;
  }
  Raise(operation, EBUSY);
}

void PosixFileSystem::CopyOwnership(Handle from, Handle to) {
  struct stat owner {};
  if (::fstat(from, &owner) != 0) return;
  // Only a privileged user may give a file away; anyone may pass it to a group of their own.
  if (::fchown(to, owner.st_uid, owner.st_gid) != 0)
    ::fchown(to, static_cast<uid_t>(-1), owner.st_gid);
}

std::size_t PosixFileSystem::Read(Operation operation, Handle file,
                                  std::span<std::uint8_t> target) {
  std::size_t done = 0;
  while (done < target.size()) {
    const ssize_t got = ::read(file, target.data() + done, target.size() - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(operation);
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void PosixFileSystem::Write(Operation operation, Handle file,
                            std::span<const std::uint8_t> source) {
  std::size_t done = 0;
  while (done < source.size()) {
    const ssize_t put = ::write(file, source.data() + done, source.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(operation);
    }
    if (put == 0) Raise(operation, ENOSPC);
    done += static_cast<std::size_t>(put);
  }
}

void PosixFileSystem::SetPermissions(Operation operation, Handle file, unsigned permissions) {
  if (::fchmod(file, static_cast<mode_t>(permissions)) != 0) RaiseErrno(operation);
}

void PosixFileSystem::Sync(Operation operation, Handle file) {
  if (::fsync(file) != 0) RaiseErrno(operation);
}

void PosixFileSystem::Close(Operation operation, Handle file) {
  Forget(file);
  // On Linux the descriptor is gone even when close reports EINTR.
  if (::close(file) != 0 && errno != EINTR) RaiseErrno(operation);
}

void PosixFileSystem::CloseAll() noexcept {
  for (int& slot : open_) {
    if (slot >= 0) CloseQuietly(slot);
    slot = -1;
  }
}

void PosixFileSystem::Rename(Operation operation, const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) RaiseErrno(operation);
  // A file system without the no-replace rename: a hard link refuses an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) RaiseErrno(operation);
  if (::unlink(from.c_str()) != 0) RaiseErrno(operation);
}

void PosixFileSystem::DeleteWork(Operation operation, const std::string& path) {
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) RaiseErrno(operation);
    if (S_ISLNK(named.st_mode)) {
      if (::unlink(path.c_str()) != 0) RaiseErrno(operation);
      return;
    }
    if (RemoveUnheld(operation, path)) return;
  }
  Raise(operation, EBUSY);
}

// A live run holds its work file locked; only a file nobody holds may go. False when the
// name changed under us and the caller should look again.
bool PosixFileSystem::RemoveUnheld(Operation operation, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    RaiseErrno(operation);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    CloseQuietly(fd);
    RaiseErrno(operation);
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !NameStillReaches(path, opened)) {
    CloseQuietly(fd);
    return false;
  }
  const int removed = ::unlink(path.c_str());
  const int error_number = errno;
  CloseQuietly(fd);
  if (removed != 0) Raise(operation, error_number);
  return true;
}

void PosixFileSystem::DeleteHeld(Operation operation, Handle file, const std::string& path) {
  if (!StillNames(path, file)) return;
  if (::unlink(path.c_str()) != 0) RaiseErrno(operation);
}

void PosixFileSystem::SyncDirectory(Operation operation, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseErrno(operation);
  // Some file systems cannot flush a directory at all; there is nothing more to be done there.
  const int synced = ::fsync(fd);
  const int error_number = errno;
  CloseQuietly(fd);
  if (synced != 0 && error_number != EINVAL) Raise(operation, error_number);
}

std::optional<FileIdentity> PosixFileSystem::Identify(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

bool PosixFileSystem::Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool PosixFileSystem::StillNames(const std::string& path, Handle file) {
  struct stat opened {};
  return ::fstat(file, &opened) == 0 && NameStillReaches(path, opened);
}

FileSystem::CaseMatch PosixFileSystem::FindInAnyCase(const std::string& directory,
                                                     std::string_view name) {
  CaseMatch match;
  DIR* entries = ::opendir(directory.c_str());
  if (entries == nullptr) return match;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view found = entry->d_name;
    if (found == "." || found == ".." || !AsciiEqualInAnyCase(found, name)) continue;
    if (++match.count == 1) match.name = found;
    if (match.count == 2) break;
  }
  ::closedir(entries);
  return match;
}

std::optional<std::string> PosixFileSystem::CanonicalDirectory(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}
