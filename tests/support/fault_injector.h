#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/file_system.h"

// The kinds of call the seam has.
enum class FileCall {
  kOpen,
  kLock,
  kStatName,
  kStatHandle,
  kReadLink,
  kRead,
  kReadAt,
  kWrite,
  kSetPermissions,
  kSetOwner,
  kListAttributes,
  kGetAttribute,
  kSetAttribute,
  kRemoveAttribute,
  kSync,
  kClose,
  kLink,
  kLinkHandle,
  kRename,
  kUnlink,
  kListFolder,
  kSyncFolder,
};

// One call as the program made it; for calls on a handle, path is the name it was opened
// under.
struct CallRecord {
  FileCall kind;
  std::string path;
  std::string to;
  // The error number it gave, 0 for success.
  int error = 0;
  bool injected = false;

  // A line such as "link PHONES.DIR PHONES.OLD" or "read PHONES.DIR failed 5".
  std::string Describe() const;
  // Whether it only looks; such a call changes nothing.
  bool LooksOnly() const;
};

// Stands between the program and a file system and makes any call fail, or the run die: the
// seam's own fault injector, for every implementation behind it.
class FaultInjector final : public FileSystem {
 public:
  explicit FaultInjector(FileSystem& inner) : inner_(inner) {}

  // Fails the nth call of a kind (counted from 1) with an error number, without making it.
  // A failing close still closes: the handle is gone whatever close gives.
  void FailNth(FileCall kind, int nth, int error);
  // Fails the nth call of any kind.
  void FailCallNumber(int nth, int error);
  // The process dies at the nth call, before making it: on_death runs (the test looks at the
  // disk as the kill left it), and every later call fails with EIO and changes nothing.
  void DieAtCallNumber(int nth, std::function<void()> on_death);
  // Told of every call before it is made: another process may act in between.
  std::function<void(const CallRecord&)> before_call;

  const std::vector<CallRecord>& Calls() const { return calls_; }
  bool Dead() const { return dead_; }

  int Open(const char* path, OpenMode mode, Handle& file) override;
  int Lock(Handle file) override;
  int StatName(const char* path, bool follow_links, FileStatus& status) override;
  int StatHandle(Handle file, FileStatus& status) override;
  int ReadLink(const char* path, std::span<char> target, std::size_t& length) override;
  int Read(Handle file, std::span<std::uint8_t> target, std::size_t& got) override;
  int ReadAt(Handle file, std::uint64_t offset, std::span<std::uint8_t> target,
             std::size_t& got) override;
  int Write(Handle file, std::span<const std::uint8_t> source, std::size_t& put) override;
  int SetPermissions(Handle file, unsigned permissions) override;
  int SetOwner(Handle file, std::uint32_t owner, std::uint32_t group) override;
  int ListAttributes(Handle file, std::span<char> names, std::size_t& length) override;
  int GetAttribute(Handle file, const char* name, std::span<std::uint8_t> value,
                   std::size_t& length) override;
  int SetAttribute(Handle file, const char* name, std::span<const std::uint8_t> value) override;
  int RemoveAttribute(Handle file, const char* name) override;
  int Sync(Handle file) override;
  int Close(Handle file) override;
  int Link(const char* existing, const char* new_name) override;
  int LinkHandle(Handle file, const char* new_name) override;
  int Rename(const char* from, const char* to, RenameMode mode) override;
  bool ReplacesNamesOfOpenFiles(const char* path) override;
  int Unlink(const char* path) override;
  int ListFolder(const char* path, FolderVisitor& visitor) override;
  int SyncFolder(const char* path) override;

 private:
  struct Rule {
    bool any_kind;
    FileCall kind;
    int nth;
    int error;
  };

  // Records the call; gives the error it must fail with, 0 to make it.
  int Begin(FileCall kind, const std::string& path, const std::string& to = "");
  int End(int result);
  std::string NameOf(Handle file) const;

  FileSystem& inner_;
  std::vector<CallRecord> calls_;
  std::vector<Rule> rules_;
  std::map<FileCall, int> counts_;
  std::map<Handle, std::string> names_;
  int die_at_ = 0;
  std::function<void()> on_death_;
  bool dead_ = false;
};
