#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/run_error.h"
#include "console/open_files.h"

// Which file on which device: two names reach the same file when these are equal.
struct FileIdentity {
  std::uint64_t device;
  std::uint64_t inode;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Every effect the program has on files goes through this seam. One POSIX implementation
// does the work; tests use an in-memory fake that records each call and can fail any of them.
// Each call that can fail raises a RunError for the given operation.
class FileSystem : public OpenFiles {
 public:
  using Handle = int;

  // Opens an existing file for reading and writing, falling back to write-only and then to
  // read-only access. Never creates it. Fails unless it is a regular file. Gives its
  // permission bits.
  virtual Handle OpenExisting(Operation operation, const std::string& path,
                              unsigned& permissions) = 0;
  // Creates the work file afresh, owner-only, and locks it exclusively. A file of that name
  // left over from elsewhere is deleted first, unless another run holds it (then it fails,
  // leaving it alone); a symbolic link of that name makes it fail.
  virtual Handle OpenWork(Operation operation, const std::string& path) = 0;

  // Gives the file `to` the owner and group of the file `from`, as far as the system lets
  // this user. Best effort: a directory file sorted by another user stays that user's.
  virtual void CopyOwnership(Handle from, Handle to) = 0;

  // Reads up to target.size() bytes at the file's position; fewer only at its end.
  virtual std::size_t Read(Operation operation, Handle file, std::span<std::uint8_t> target) = 0;
  // Writes all bytes at the file's position.
  virtual void Write(Operation operation, Handle file, std::span<const std::uint8_t> source) = 0;
  virtual void SetPermissions(Operation operation, Handle file, unsigned permissions) = 0;
  // Flushes the file's data and metadata to stable storage.
  virtual void Sync(Operation operation, Handle file) = 0;
  virtual void Close(Operation operation, Handle file) = 0;

  // Renames a file, never replacing one that exists under the new name.
  virtual void Rename(Operation operation, const std::string& from, const std::string& to) = 0;
  // Deletes a work file left over from elsewhere, unless another run holds it locked. A
  // symbolic link of that name is removed itself, never its target.
  virtual void DeleteWork(Operation operation, const std::string& path) = 0;
  // Deletes the name of a work file this run holds open and locked, if the name still reaches
  // that file. The file stays open.
  virtual void DeleteHeld(Operation operation, Handle file, const std::string& path) = 0;
  // Flushes a directory's entries to stable storage.
  virtual void SyncDirectory(Operation operation, const std::string& path) = 0;

  // Look-ups for resolving names. They raise nothing.
  // The file a name reaches, following links; nothing when it reaches none.
  virtual std::optional<FileIdentity> Identify(const std::string& path) = 0;
  // Whether a name exists at all (a dangling symbolic link exists).
  virtual bool Exists(const std::string& path) = 0;
  // Whether a name still reaches the file open as `file`, without following a final link.
  virtual bool StillNames(const std::string& path, Handle file) = 0;
  // The entries of a directory whose names equal `name` when ASCII letters are compared in
  // any case: how many (counting stops at 2) and the first of them.
  struct CaseMatch {
    int count = 0;
    std::string name;
  };
  virtual CaseMatch FindInAnyCase(const std::string& directory, std::string_view name) = 0;
  // The absolute name of an existing directory with every link resolved; nothing on failure.
  virtual std::optional<std::string> CanonicalDirectory(const std::string& path) = 0;
};
