#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Which file on which device: two names reach the same file when these are equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileType : std::uint8_t { kRegular, kFolder, kSymlink, kOther };

struct FileStatus {
  FileIdentity identity;
  FileType type = FileType::kOther;
  // The permission bits (07777); where the system has only a read-only attribute, 0444 for a
  // read-only file and 0644 otherwise.
  unsigned permissions = 0;
  // Where the system has no such numbers, 0.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t link_count = 0;
  // Its length in bytes.
  std::uint64_t size = 0;
};

enum class OpenMode : std::uint8_t {
  // An existing name, for reading only; final links followed. Never waits (a FIFO with no
  // writer opens at once) and never becomes the controlling terminal. Where the system checks
  // at the opening whether the name may move later (Windows' sharing), the open asks for that
  // too: EWOULDBLOCK when another program holds the file so that it may not.
  kReadExisting,
  // The same, but a final symbolic link is not followed: opening one fails (ELOOP).
  kReadNoFollow,
  // A new file of this name, for reading and writing, owner-only; fails with EEXIST when the
  // name exists, as a file or as a link, and never follows a link.
  kCreateNew,
};

enum class RenameMode : std::uint8_t {
  kReplace,    // an existing file of the new name is replaced, atomically
  kNoReplace,  // an existing new name fails the call with EEXIST
  kExchange,   // both names exist and swap their files, atomically
};

// Receives the entries of a folder one at a time ("." and ".." are left out). Returns false to
// end the listing early.
class FolderVisitor {
 public:
  virtual bool Visit(std::string_view name) = 0;

 protected:
  ~FolderVisitor() = default;
};

// The system's plain file calls, and nothing more: each does one call's work and returns 0 or
// the system's error number (errno values on every platform), deciding nothing. Which names,
// which checks, in which order and what an error means are decided above this seam, once.
// Names are NUL-terminated UTF-8 bytes. No call allocates or throws.
class FileSystem {
 public:
  using Handle = int;

  virtual ~FileSystem() = default;

  virtual int Open(const char* path, OpenMode mode, Handle& file) = 0;
  // Two locks of the whole file together, neither waiting, and neither keeping a reader of the
  // file out. First an exclusive lock that only another such lock keeps out: EWOULDBLOCK while
  // another handle holds one. Then, where the system has them, a record lock of the kind other
  // programs take to guard their writing (POSIX's fcntl locks): for writing where the handle
  // was opened to write (`opened` is the mode it was opened with), for reading otherwise, so
  // that a record lock of another's for writing keeps it out, and a write lock of this handle
  // any record lock at all. Such a conflict gives EACCES (as POSIX lets fcntl report it), so
  // that the two can be told apart. On any failure neither lock is held.
  virtual int Lock(Handle file, OpenMode opened) = 0;
  virtual int StatName(const char* path, bool follow_links, FileStatus& status) = 0;
  virtual int StatHandle(Handle file, FileStatus& status) = 0;
  // Where a symbolic link points, as stored in it (no terminator): EINVAL when the name is no
  // link, ENAMETOOLONG when the text does not fit into target.
  virtual int ReadLink(const char* path, std::span<char> target, std::size_t& length) = 0;
  // At most target.size() bytes at the file's position; got is 0 only at the end of the file.
  virtual int Read(Handle file, std::span<std::uint8_t> target, std::size_t& got) = 0;
  // At most target.size() bytes from `offset`, as Read; where the file's position is left
  // afterwards is not said (Windows moves it), so a caller that reads on with Read must not mix
  // the two.
  virtual int ReadAt(Handle file, std::uint64_t offset, std::span<std::uint8_t> target,
                     std::size_t& got) = 0;
  // At most source.size() bytes at the file's position.
  virtual int Write(Handle file, std::span<const std::uint8_t> source, std::size_t& put) = 0;
  virtual int SetPermissions(Handle file, unsigned permissions) = 0;
  // kKeepId leaves that one as it is.
  static constexpr std::uint32_t kKeepId = 0xFFFFFFFF;
  virtual int SetOwner(Handle file, std::uint32_t owner, std::uint32_t group) = 0;
  // The names of the file's extended attributes, each ending in a NUL, one after another:
  // ERANGE when they do not fit into names; ENOTSUP where the system has none.
  virtual int ListAttributes(Handle file, std::span<char> names, std::size_t& length) = 0;
  // One attribute's value: ERANGE when it does not fit into value.
  virtual int GetAttribute(Handle file, const char* name, std::span<std::uint8_t> value,
                           std::size_t& length) = 0;
  // Creates or replaces one attribute.
  virtual int SetAttribute(Handle file, const char* name, std::span<const std::uint8_t> value) = 0;
  // Takes one attribute off: ENODATA where the file has none of that name.
  virtual int RemoveAttribute(Handle file, const char* name) = 0;
  // The file's data and metadata to stable storage.
  virtual int Sync(Handle file) = 0;
  // The handle is gone afterwards, whatever the result.
  virtual int Close(Handle file) = 0;
  // A second name for an existing file; never replaces (EEXIST). EPERM or EOPNOTSUPP where the
  // file system has no hard links.
  virtual int Link(const char* existing, const char* new_name) = 0;
  // A second name for the open file itself, whichever names reach it by now; never replaces
  // (EEXIST). ENOSYS where the system cannot name a file by its handle; otherwise as Link.
  virtual int LinkHandle(Handle file, const char* new_name) = 0;
  // EINVAL or ENOSYS where the file system lacks the mode asked for. EBUSY, changing nothing,
  // where `to` reaches a file that is open and the system cannot replace the name of an open
  // file (Windows before 10 1709, FAT, Wine).
  virtual int Rename(const char* from, const char* to, RenameMode mode) = 0;
  // Whether the file system that holds `path` replaces and removes the name of a file that is
  // open at once (POSIX systems always do); where not, a removed name of an open file stays
  // until its last handle is closed. False also where that cannot be told.
  virtual bool ReplacesNamesOfOpenFiles(const char* path) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int ListFolder(const char* path, FolderVisitor& visitor) = 0;
  // A folder's entries to stable storage; 0 where the system has no such flush.
  virtual int SyncFolder(const char* path) = 0;
};

// Every call above, once and in the same order, for code that passes every call on (the tests'
// wrappers): its name; its name in a record of calls; whether it only Looks, may change
// something (Changes) or Asks a question that cannot fail; its result; its parameters; and
// the arguments that pass them on, a name in the tree as NAME(n, name), n counting the call's
// names from 0. A call added above and not here fails to build those wrappers.
// clang-format off
#define QUORVELT_FILE_SYSTEM_CALLS(CALL, NAME)                                                     \
  CALL(Open, "open", Changes, int, (const char* path, OpenMode mode, Handle& file),                \
       (NAME(0, path), mode, file))                                                                \
  CALL(Lock, "lock", Changes, int, (Handle file, OpenMode opened), (file, opened))                 \
  CALL(StatName, "stat", Looks, int, (const char* path, bool follow_links, FileStatus& status),    \
       (NAME(0, path), follow_links, status))                                                      \
  CALL(StatHandle, "stat-handle", Looks, int, (Handle file, FileStatus& status), (file, status))   \
  CALL(ReadLink, "readlink", Looks, int,                                                           \
       (const char* path, std::span<char> target, std::size_t& length),                            \
       (NAME(0, path), target, length))                                                            \
  CALL(Read, "read", Looks, int, (Handle file, std::span<std::uint8_t> target, std::size_t& got),  \
       (file, target, got))                                                                        \
  CALL(ReadAt, "pread", Looks, int,                                                                \
       (Handle file, std::uint64_t offset, std::span<std::uint8_t> target, std::size_t& got),      \
       (file, offset, target, got))                                                                \
  CALL(Write, "write", Changes, int,                                                               \
       (Handle file, std::span<const std::uint8_t> source, std::size_t& put),                      \
       (file, source, put))                                                                        \
  CALL(SetPermissions, "chmod", Changes, int, (Handle file, unsigned permissions),                 \
       (file, permissions))                                                                        \
  CALL(SetOwner, "chown", Changes, int, (Handle file, std::uint32_t owner, std::uint32_t group),   \
       (file, owner, group))                                                                       \
  CALL(ListAttributes, "list-xattr", Looks, int,                                                   \
       (Handle file, std::span<char> names, std::size_t& length), (file, names, length))           \
  CALL(GetAttribute, "get-xattr", Looks, int,                                                      \
       (Handle file, const char* name, std::span<std::uint8_t> value, std::size_t& length),        \
       (file, name, value, length))                                                                \
  CALL(SetAttribute, "set-xattr", Changes, int,                                                    \
       (Handle file, const char* name, std::span<const std::uint8_t> value), (file, name, value))  \
  CALL(RemoveAttribute, "remove-xattr", Changes, int, (Handle file, const char* name),             \
       (file, name))                                                                               \
  CALL(Sync, "fsync", Changes, int, (Handle file), (file))                                         \
  CALL(Close, "close", Changes, int, (Handle file), (file))                                        \
  CALL(Link, "link", Changes, int, (const char* existing, const char* new_name),                   \
       (NAME(0, existing), NAME(1, new_name)))                                                     \
  CALL(LinkHandle, "link-handle", Changes, int, (Handle file, const char* new_name),               \
       (file, NAME(0, new_name)))                                                                  \
  CALL(Rename, "rename", Changes, int, (const char* from, const char* to, RenameMode mode),        \
       (NAME(0, from), NAME(1, to), mode))                                                         \
  CALL(ReplacesNamesOfOpenFiles, "replaces-open-names", Asks, bool, (const char* path),            \
       (NAME(0, path)))                                                                            \
  CALL(Unlink, "unlink", Changes, int, (const char* path), (NAME(0, path)))                        \
  CALL(ListFolder, "list", Looks, int, (const char* path, FolderVisitor& visitor),                 \
       (NAME(0, path), visitor))                                                                   \
  CALL(SyncFolder, "fsync-folder", Changes, int, (const char* path), (NAME(0, path)))
// clang-format on
