#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "files/file_system.h"

// What a name leads to in the tree.
struct MemoryFile {
  enum class Kind { kRegular, kFolder, kFifo, kSymlink };

  Kind kind = Kind::kRegular;
  std::vector<std::uint8_t> bytes;
  unsigned permissions = 0644;
  std::uint32_t owner = kUser;
  std::uint32_t group = kUser;
  // Where a symbolic link points.
  std::string target;
  std::map<std::string, std::string> attributes;
  FileIdentity identity{};

  // The owner the program runs as; files of others come from AddFile's caller.
  static constexpr std::uint32_t kUser = 1000;

  friend bool operator==(const MemoryFile&, const MemoryFile&) = default;
};

// Short forms for test messages, instead of every byte.
void PrintTo(const MemoryFile& file, std::ostream* out);
void PrintTo(const FileIdentity& identity, std::ostream* out);

// What a file system can do beyond plain renames.
struct MemoryDevice {
  bool hard_links = true;
  bool exchange = true;
  bool no_replace = true;
  // Whether an open file can be given a name through its handle (POSIX: /proc is mounted).
  bool link_by_handle = true;
  // Whether the name of an open file can be replaced; where not (Windows without POSIX
  // renames), such a rename fails with EBUSY, and such a name, removed, goes only when the
  // file's last handle is closed.
  bool replaces_open_names = true;
  // Where false (a server that maps every owner to one of its own), a change of owner or
  // group answers success and changes nothing.
  bool keeps_owner_changes = true;
  // Where nonzero (a mount with fixed bits), every file made here has these permission bits,
  // and a change of them answers success and changes nothing.
  unsigned fixed_permissions = 0;
  // Whether the name of an open file can be removed at all; where not (SMB shares), removing
  // it fails with EBUSY and changes nothing.
  bool removes_open_names = true;
  // In crash mode: where false (Windows, which cannot flush a folder), a folder's flush answers
  // success and its entries stay as unflushed as before.
  bool flushes_folders = true;
  // In crash mode: where false (a disk that says it flushed and did not), a file's flush
  // answers success and its data and bits stay unflushed.
  bool flushes_files = true;
};

// How a file system brings its folders' changes to the disk, as a power cut finds them.
enum class MetadataOrder {
  // Journalled: of each folder's changes since its last flush, those up to some instant, in
  // the order made.
  kOrdered,
  // Any of them, applied in the order made; one whose source is gone by then (the name
  // renamed, linked or removed no longer reaches the file it did) is dropped.
  kWeak,
};

class CutState;

// A small file system in memory with the plain semantics of the POSIX calls and no rules of
// its own, for a program run by an unprivileged owner: access follows the owner's permission
// bits. A new file takes the group of a setgid folder, and its folder's default ACL (the
// attribute "system.posix_acl_default") as its access ACL. Every name lives on a device; a folder
// added with a device of its own is the mount point of another file system, which may lack hard
// links or the rename modes. The current folder is /home/user on device 1. Nothing here is counted
// as the program's allocation.
class MemoryFileSystem final : public FileSystem {
 public:
  using Device = MemoryDevice;

  MemoryFileSystem();

  // Setting up the tree; relative paths start at the current folder.
  void AddFolder(const std::string& path, std::uint64_t device = 0, Device kind = {});
  void AddFile(const std::string& path, std::vector<std::uint8_t> bytes,
               unsigned permissions = 0644);
  void AddFifo(const std::string& path);
  void AddSymlink(const std::string& path, const std::string& target);
  void AddHardLink(const std::string& path, const std::string& existing);
  void Remove(const std::string& path);
  // Another program saves into the file itself, as an in-place save does (truncate, write):
  // the file keeps its identity and every handle on it sees the new bytes. The second form
  // goes on writing into a file opened so before, whatever names reach it by now.
  FileIdentity WriteInPlace(const std::string& path, std::vector<std::uint8_t> bytes);
  void WriteInPlace(const FileIdentity& file, std::vector<std::uint8_t> bytes);
  void ChangeMode(const std::string& path, unsigned permissions);
  void ChangeOwner(const std::string& path, std::uint32_t owner, std::uint32_t group);
  void AddAttribute(const std::string& path, const std::string& key, const std::string& value);
  // Setting this attribute on any file fails with the error, as a system's policy may.
  void RefuseAttribute(const std::string& key, int error);
  // A process other than the program holds the file locked, as the program's runs lock it.
  void LockByOtherProcess(const std::string& path);
  // A process other than the program holds a record lock of the whole file, as programs lock
  // what they write (for writing) or read (for reading).
  void LockRecordsByOtherProcess(const std::string& path, bool for_writing);
  void SetDevice(std::uint64_t device, Device kind) { devices_[device] = kind; }
  // A kill: every handle goes, and with them their locks.
  void CloseEveryHandle();

  // Crash mode, for a power cut at any instant: from now on stable storage is kept apart from
  // the cache that the calls see. What is there now is stable. A file's data, bits, owner and
  // attributes become stable at its flush (Sync); a folder's entries at its flush
  // (SyncFolder), which writes them as the cache has them; until then each creation, link,
  // rename, exchange and removal is pending in the folder of the name it makes (of the name
  // it removes). The setting-up calls above change the cache only, and a cut loses that.
  void KeepStableStorage();
  // Each state a power cut now can leave, once: the folders' pending changes as the ordering
  // lets them reach the disk, and each unflushed file reached by a name lost whole, kept
  // whole, kept in part (its writes in order, sector by sector, 512 bytes, the last one cut
  // anywhere), or its new length kept and its data not (zero bytes); its bits, owner and
  // attributes as flushed or as set since. Only in crash mode.
  void ForEachStateAfterCut(MetadataOrder order,
                            const std::function<void(const CutState&)>& visit) const;

  // What a name leads to, without following a final link.
  std::optional<MemoryFile> Find(const std::string& path) const;
  // Every name in the tree with what it leads to, by absolute path.
  std::map<std::string, MemoryFile> Snapshot() const;
  int OpenHandleCount() const { return static_cast<int>(handles_.size()); }

  int Open(const char* path, OpenMode mode, Handle& file) override;
  int Lock(Handle file, OpenMode opened) override;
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
  friend class CutState;

  // A change of a folder's entries not yet on stable storage.
  struct NameChange {
    enum class Kind { kCreate, kLink, kMove, kExchange, kRemove };
    Kind kind;
    // Whose flush makes it stable.
    std::string folder;
    // The name it takes from (moved, exchanged, removed, or linked from; empty for a link
    // through a handle) and the name it gives.
    std::string from;
    std::string to;
    // The file it moves; for an exchange also the file at `to`.
    std::uint64_t inode = 0;
    std::uint64_t other = 0;
  };
  // Part of an unflushed write, within one sector.
  struct Piece {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  using Names = std::map<std::string, std::uint64_t>;

  struct OpenHandle {
    std::uint64_t inode;
    std::size_t position = 0;
    bool can_write = false;
    bool can_read = false;
    bool locked = false;
  };
  // Where a name leads: error 0 and the absolute path of what exists; or an error, with
  // parent_exists telling whether only the last component is missing.
  struct Walked {
    int error = 0;
    std::string path;
    bool parent_exists = false;
  };

  Walked Walk(const std::string& path, bool follow_last) const;
  std::string Absolute(const std::string& path) const;
  static std::string Parent(const std::string& absolute);
  MemoryFile* Node(const std::string& absolute);
  const MemoryFile* Node(const std::string& absolute) const;
  std::string Create(const std::string& path, MemoryFile file);
  OpenHandle* HandleFor(Handle file);
  bool IsOpen(std::uint64_t inode) const;
  void ForgetRemovedNames();
  int FolderWritable(const std::string& folder) const;
  std::uint64_t DeviceOf(const std::string& absolute) const;
  void StatusOf(const MemoryFile& file, FileStatus& status) const;
  void Note(NameChange change);
  bool Replay(const NameChange& change, Names& names) const;
  void Stabilize(std::uint64_t inode);
  // What an unflushed file's data can be after a cut, with their fingerprints, as of a count of
  // its writes and of the flushes.
  struct DataAfterCut {
    std::size_t pieces = 0;
    std::uint64_t flushes = 0;
    std::vector<std::vector<std::uint8_t>> contents;
    std::vector<std::size_t> prints;
  };
  const DataAfterCut& DataOf(std::uint64_t inode) const;

  std::map<std::string, std::uint64_t> names_;
  std::map<std::uint64_t, MemoryFile> inodes_;
  std::map<Handle, OpenHandle> handles_;
  // Names removed while their file was open, where they go only when it is closed.
  std::map<std::string, std::uint64_t> removed_while_open_;
  std::set<std::uint64_t> locked_by_others_;
  // Each file's record lock by another process: whether it is for writing.
  std::map<std::uint64_t, bool> records_locked_by_others_;
  std::map<std::string, int> refused_attributes_;
  std::map<std::uint64_t, Device> devices_;
  std::string current_ = "/home/user";
  std::uint64_t next_inode_ = 1;
  Handle next_handle_ = 3;

  // Crash mode: what is on stable storage, and what is not yet.
  bool crash_mode_ = false;
  Names stable_names_;
  std::map<std::uint64_t, MemoryFile> stable_files_;
  // Their fingerprints, to tell states apart without comparing every byte.
  std::map<std::uint64_t, std::size_t> stable_prints_;
  std::vector<NameChange> pending_;
  std::map<std::uint64_t, std::vector<Piece>> unflushed_;
  // How many times a file became stable.
  std::uint64_t flushes_ = 0;
  mutable std::map<std::uint64_t, DataAfterCut> data_after_cut_;
};

// One state a power cut can leave. Equal trees (names, files, contents) give equal keys, and
// unequal ones unequal keys but for a hash's chance (64 bits), so that a sweep can pass over a
// state it has met without building it.
class CutState {
 public:
  std::uint64_t key() const { return key_; }
  // The disk as found after the reboot: every handle and lock gone, all of it stable, crash
  // mode off.
  MemoryFileSystem Rebooted() const;

 private:
  friend class MemoryFileSystem;

  // What a file holds: its bytes, the rest as in `bits`.
  struct Content {
    const std::vector<std::uint8_t>* bytes;
    const MemoryFile* bits;
    std::size_t print;
  };

  const MemoryFileSystem* disk_ = nullptr;
  const MemoryFileSystem::Names* names_ = nullptr;
  // The files that names reach, and what each holds.
  std::vector<std::uint64_t> reached_;
  std::vector<const Content*> chosen_;
  std::uint64_t key_ = 0;
};
