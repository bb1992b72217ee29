#include "files/file_system_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // rename, renameat2
#include <cstring>

namespace {

constexpr int kCommonFlags = O_CLOEXEC | O_NOCTTY;

int Result(int returned) { return returned == 0 ? 0 : errno; }

// Makes a call that gives a count or -1 again for as long as a signal cuts it short.
template <typename Call>
auto Uninterrupted(Call call) {
  for (;;) {
    const auto count = call();
    if (count >= 0 || errno != EINTR) return count;
  }
}

// A read or write: its count of bytes into `done`, or the error number.
template <typename Call>
int Transferred(std::size_t& done, Call call) {
  const ssize_t count = Uninterrupted(call);
  if (count < 0) return errno;
  done = static_cast<std::size_t>(count);
  return 0;
}

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kFolder;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  return FileType::kOther;
}

void Fill(const struct stat& from, FileStatus& status) {
  status.identity = {static_cast<std::uint64_t>(from.st_dev),
                     static_cast<std::uint64_t>(from.st_ino)};
  status.type = TypeOf(from.st_mode);
  status.permissions = from.st_mode & 07777;
  status.owner = from.st_uid;
  status.group = from.st_gid;
  status.link_count = from.st_nlink;
  status.size = static_cast<std::uint64_t>(from.st_size);
}

// The layout of one record of getdents64, which the C library does not declare.
struct FolderRecord {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

}  // namespace

int PosixFileSystem::Open(const char* path, OpenMode mode, Handle& file) {
  int flags = kCommonFlags;
  switch (mode) {
    case OpenMode::kReadExisting:
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case OpenMode::kReadNoFollow:
      flags |= O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
      break;
    case OpenMode::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  const int fd = ::open(path, flags, 0600);
  if (fd < 0) return errno;
  file = fd;
  return 0;
}

int PosixFileSystem::Lock(Handle file, OpenMode opened) {
  if (::flock(file, LOCK_EX | LOCK_NB) != 0) return errno;
  // The record lock belongs to the open file, as the first one does, not to the process: it
  // stays while another descriptor of the file is closed, and goes with this one.
  struct flock whole {};
  whole.l_type = opened == OpenMode::kCreateNew ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(file, F_OFD_SETLK, &whole) == 0) return 0;
  const int error = errno;
  (void)::flock(file, LOCK_UN);
  return error == EAGAIN || error == EACCES ? EACCES : error;
}

int PosixFileSystem::StatName(const char* path, bool follow_links, FileStatus& status) {
  struct stat found {};
  if ((follow_links ? ::stat(path, &found) : ::lstat(path, &found)) != 0) return errno;
  Fill(found, status);
  return 0;
}

int PosixFileSystem::StatHandle(Handle file, FileStatus& status) {
  struct stat found {};
  if (::fstat(file, &found) != 0) return errno;
  Fill(found, status);
  return 0;
}

int PosixFileSystem::ReadLink(const char* path, std::span<char> target, std::size_t& length) {
  const ssize_t count = ::readlink(path, target.data(), target.size());
  if (count < 0) return errno;
  // A text that fills the whole target may have been cut.
  if (static_cast<std::size_t>(count) == target.size()) return ENAMETOOLONG;
  length = static_cast<std::size_t>(count);
  return 0;
}

int PosixFileSystem::Read(Handle file, std::span<std::uint8_t> target, std::size_t& got) {
  return Transferred(got, [&] { return ::read(file, target.data(), target.size()); });
}

int PosixFileSystem::ReadAt(Handle file, std::uint64_t offset, std::span<std::uint8_t> target,
                            std::size_t& got) {
  return Transferred(
      got, [&] { return ::pread(file, target.data(), target.size(), static_cast<off_t>(offset)); });
}

int PosixFileSystem::Write(Handle file, std::span<const std::uint8_t> source, std::size_t& put) {
  return Transferred(put, [&] { return ::write(file, source.data(), source.size()); });
}

int PosixFileSystem::SetPermissions(Handle file, unsigned permissions) {
  return Result(::fchmod(file, static_cast<mode_t>(permissions)));
}

int PosixFileSystem::SetOwner(Handle file, std::uint32_t owner, std::uint32_t group) {
  return Result(::fchown(file, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
}

int PosixFileSystem::ListAttributes(Handle file, std::span<char> names, std::size_t& length) {
  const ssize_t listed = ::flistxattr(file, names.data(), names.size());
  if (listed < 0) return errno;
  length = static_cast<std::size_t>(listed);
  return 0;
}

int PosixFileSystem::GetAttribute(Handle file, const char* name, std::span<std::uint8_t> value,
                                  std::size_t& length) {
  const ssize_t size = ::fgetxattr(file, name, value.data(), value.size());
  if (size < 0) return errno;
  length = static_cast<std::size_t>(size);
  return 0;
}

int PosixFileSystem::SetAttribute(Handle file, const char* name,
                                  std::span<const std::uint8_t> value) {
  return Result(::fsetxattr(file, name, value.data(), value.size(), 0));
}

int PosixFileSystem::RemoveAttribute(Handle file, const char* name) {
  return Result(::fremovexattr(file, name));
}

int PosixFileSystem::Sync(Handle file) { return Result(::fsync(file)); }

int PosixFileSystem::Close(Handle file) {
  // On Linux the descriptor is gone even when close reports EINTR.
  if (::close(file) != 0 && errno != EINTR) return errno;
  return 0;
}

int PosixFileSystem::Link(const char* existing, const char* new_name) {
  return Result(::link(existing, new_name));
}

int PosixFileSystem::LinkHandle(Handle file, const char* new_name) {
  // The descriptor itself, where the kernel lets this process name a file so: newer kernels let
  // a process with the credentials the file was opened with, older ones only a process that may
  // read any folder.
  // It spares the walk through /proc below, which costs more than the rest of the link.
  if (::linkat(file, "", AT_FDCWD, new_name, AT_EMPTY_PATH) == 0) return 0;
  // Refused (ENOENT, as for a file with no name left) or not known (EINVAL): by /proc.
  if (errno != ENOENT && errno != EINVAL) return errno;
  // The open file under its descriptor's name in /proc, whatever names reach it now.
  // Spelt out by hand: the C library's formatted printing would bring its pages in for this.
  char own_name[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned rest = static_cast<unsigned>(file); count == 0 || rest != 0; rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  char* at = own_name + sizeof "/proc/self/fd/" - 1;
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
  if (::linkat(AT_FDCWD, own_name, AT_FDCWD, new_name, AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = errno;
  // Without /proc mounted there is no such name to link from.
  if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return ENOSYS;
  return error;
}

// A name is only a name here: an open file keeps no hold on it.
bool PosixFileSystem::ReplacesNamesOfOpenFiles(const char*) { return true; }

int PosixFileSystem::Rename(const char* from, const char* to, RenameMode mode) {
  if (mode == RenameMode::kReplace) return Result(::rename(from, to));
  const unsigned flags = mode == RenameMode::kNoReplace ? RENAME_NOREPLACE : RENAME_EXCHANGE;
  return Result(::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags));
}

int PosixFileSystem::Unlink(const char* path) { return Result(::unlink(path)); }

int PosixFileSystem::ListFolder(const char* path, FolderVisitor& visitor) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | kCommonFlags);
  if (fd < 0) return errno;
  char* const buffer = folder_records_;
  static_assert(alignof(FolderRecord) <= 8);
  int error = 0;
  bool more = true;
  while (more) {
    const long count = Uninterrupted(
        [&] { return ::syscall(SYS_getdents64, fd, buffer, sizeof folder_records_); });
    if (count < 0) {
      error = errno;
      break;
    }
    if (count == 0) break;
    for (long at = 0; at < count && more;) {
      const auto* record = reinterpret_cast<const FolderRecord*>(buffer + at);
      at += record->length;
      const std::string_view name = record->name;
      if (name != "." && name != "..") more = visitor.Visit(name);
    }
  }
  ::close(fd);
  return error;
}

int PosixFileSystem::SyncFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | kCommonFlags);
  if (fd < 0) return errno;
  const int error = Result(::fsync(fd));
  ::close(fd);
  return error;
}
