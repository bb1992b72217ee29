#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/file_system.h"

// What a name leads to in the fake tree.
struct FakeFile {
  enum class Kind { kRegular, kDirectory, kFifo, kSymlink };

  Kind kind = Kind::kRegular;
  std::vector<std::uint8_t> bytes;
  unsigned permissions = 0644;
  // Where a symbolic link points.
  std::string target;
  FileIdentity identity{};
  // Another live run holds it locked, as its own work file.
  bool locked_by_other_run = false;

  friend bool operator==(const FakeFile&, const FakeFile&) = default;
};

// Short forms for test messages, instead of every byte.
void PrintTo(const FakeFile& file, std::ostream* out);
void PrintTo(const FileIdentity& identity, std::ostream* out);

// The kinds of call a test can see and fail.
enum class FileCallKind {
  kOpenExisting,
  kOpenWork,
  kRead,
  kWrite,
  kSetPermissions,
  kSync,
  kClose,
  kCloseAll,
  kRename,
  kDeleteWork,
  kDeleteHeld,
  kSyncDirectory,
  kCopyOwnership,
  kIdentify,
  kExists,
  kStillNames,
  kFindInAnyCase,
  kCanonicalDirectory,
};

// One call as the program made it. For calls on a handle, path is the name the file was
// opened under.
struct FileCall {
  FileCallKind kind;
  Operation operation;
  std::string path;
  std::string to;
  FileSystem::Handle handle = -1;
  std::size_t size = 0;
  unsigned permissions = 0;
  // The error number the call failed with, 0 when it succeeded.
  int error = 0;

  // A line such as "read PHONES.DIR 250" or "rename A B failed 18".
  std::string Describe() const;
  // Whether it only looks at names; such calls change nothing.
  bool IsLookUp() const;
};

// A file system in memory with the semantics of the POSIX one, for a program run by an owner
// who is not privileged: access follows the owner's permission bits. Every name lives on a
// device; a directory added with its own device is the mount point of another file system.
// The current directory is /home/user on device 1.
class FakeFileSystem final : public FileSystem {
 public:
  FakeFileSystem();

  // Setting up the tree. Paths are taken as the program would give them.
  void AddDirectory(const std::string& path, std::uint64_t device = 0);
  void AddFile(const std::string& path, std::vector<std::uint8_t> bytes,
               unsigned permissions = 0644);
  void AddFifo(const std::string& path);
  void AddSymlink(const std::string& path, const std::string& target);
  void AddHardLink(const std::string& path, const std::string& existing);
  void Remove(const std::string& path);
  void LockByOtherRun(const std::string& path);

  // Fails the nth call of a kind (counted from 1 over the fake's life) with an error number.
  void FailCall(FileCallKind kind, int nth, int error);
  // Fails every call of a kind made from now on.
  void FailEveryCall(FileCallKind kind, int error);
  // Told of every call as it is made, before it takes effect.
  std::function<void(const FileCall&)> on_call;

  // What a name leads to, without following a final link; nothing when it leads nowhere.
  std::optional<FakeFile> Find(const std::string& path) const;
  // Every name in the tree with what it leads to, by absolute path.
  std::map<std::string, FakeFile> Snapshot() const;
  const std::vector<FileCall>& Calls() const { return calls_; }
  // The calls that can change something, described.
  std::vector<std::string> EffectCalls() const;
  int OpenHandleCount() const { return static_cast<int>(handles_.size()); }

  Handle OpenExisting(Operation operation, const std::string& path, unsigned& permissions) override;
  Handle OpenWork(Operation operation, const std::string& path) override;
  void CopyOwnership(Handle from, Handle to) override;
  std::size_t Read(Operation operation, Handle file, std::span<std::uint8_t> target) override;
  void Write(Operation operation, Handle file, std::span<const std::uint8_t> source) override;
  void SetPermissions(Operation operation, Handle file, unsigned permissions) override;
  void Sync(Operation operation, Handle file) override;
  void Close(Operation operation, Handle file) override;
  void CloseAll() noexcept override;
  void Rename(Operation operation, const std::string& from, const std::string& to) override;
  void DeleteWork(Operation operation, const std::string& path) override;
  void DeleteHeld(Operation operation, Handle file, const std::string& path) override;
  void SyncDirectory(Operation operation, const std::string& path) override;
  std::optional<FileIdentity> Identify(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool StillNames(const std::string& path, Handle file) override;
  CaseMatch FindInAnyCase(const std::string& directory, std::string_view name) override;
  std::optional<std::string> CanonicalDirectory(const std::string& path) override;

 private:
  struct OpenHandle {
    std::uint64_t inode;
    std::string name;
    std::size_t position = 0;
    bool can_read = false;
    bool can_write = false;
    bool holds_lock = false;
  };
  struct FailureRule {
    FileCallKind kind;
    int first;
    int last;
    int error;
  };
  // Where a name leads: error 0 and the absolute path of what exists; or an error, with
  // parent_exists telling whether only the last component is missing.
  struct Walked {
    int error = 0;
    std::string path;
    bool parent_exists = false;
  };

  Walked Walk(const std::string& path, bool follow_last) const;
  FakeFile* Node(const std::string& absolute);
  const FakeFile* Node(const std::string& absolute) const;
  std::string Create(const std::string& path, FakeFile file);
  OpenHandle& HandleFor(std::size_t call, Handle file);
  Handle OpenWithFallback(std::size_t call, const std::string& absolute, const std::string& name);
  bool LockedByUs(std::uint64_t inode) const;
  std::string NameOf(Handle file) const;

  // Records a call and tells on_call of it. Gives the call's index.
  std::size_t Record(FileCall call);
  // Records a call that can fail, and fails it when a rule says so.
  std::size_t Begin(FileCall call);
  [[noreturn]] void Fail(std::size_t call, int error);

  std::map<std::string, std::uint64_t> names_;
  std::map<std::uint64_t, FakeFile> inodes_;
  std::map<Handle, OpenHandle> handles_;
  std::vector<FileCall> calls_;
  std::vector<FailureRule> rules_;
  std::map<FileCallKind, int> counts_;
  std::string current_ = "/home/user";
  std::uint64_t next_inode_ = 1;
  Handle next_handle_ = 3;
};
