#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "allocation_counter.h"

namespace {

// As Linux counts the links followed while walking a name.
constexpr int kMaxLinks = 40;

// What a disk writes whole or not at all.
constexpr std::size_t kSector = 512;

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Equal contents give equal fingerprints; unequal ones almost surely not.
std::size_t Fingerprint(const std::vector<std::uint8_t>& bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The same for a file whose bytes have the fingerprint given, with its bits, owner and
// attributes.
std::size_t Fingerprint(const MemoryFile& file, std::size_t bytes) {
  std::size_t print = bytes;
  const auto mix = [&](std::size_t value) { print = print * 1099511628211u ^ value; };
  mix(static_cast<std::size_t>(file.kind));
  mix(file.permissions);
  mix(file.owner);
  mix(file.group);
  mix(std::hash<std::string>{}(file.target));
  for (const auto& [key, value] : file.attributes) {
    mix(std::hash<std::string>{}(key));
    mix(std::hash<std::string>{}(value));
  }
  return print;
}

// The groups the program's user belongs to.
bool UserInGroup(std::uint32_t group) { return group == MemoryFile::kUser || group == 100; }

}  // namespace

void PrintTo(const MemoryFile& file, std::ostream* out) {
  static constexpr const char* kKinds[] = {"file", "folder", "fifo", "link"};
  *out << kKinds[static_cast<int>(file.kind)] << " #" << file.identity.inode << " of "
       << file.bytes.size() << " bytes, mode " << std::oct << file.permissions << std::dec;
  if (!file.target.empty()) *out << " to " << file.target;
}

void PrintTo(const FileIdentity& identity, std::ostream* out) {
  *out << identity.device << ":" << identity.inode;
}

MemoryFileSystem::MemoryFileSystem() {
  const AllocationsUncounted uncounted;
  MemoryFile root;
  root.kind = MemoryFile::Kind::kFolder;
  root.permissions = 0755;
  root.identity = {1, next_inode_++};
  inodes_[root.identity.inode] = root;
  names_["/"] = root.identity.inode;
  devices_[1] = Device{};
  AddFolder("/home");
  AddFolder("/home/user");
}

std::string MemoryFileSystem::Absolute(const std::string& path) const {
  return !path.empty() && path[0] == '/' ? path : current_ + "/" + path;
}

std::string MemoryFileSystem::Parent(const std::string& absolute) {
  const std::size_t slash = absolute.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

MemoryFile* MemoryFileSystem::Node(const std::string& absolute) {
  const auto name = names_.find(absolute);
  return name == names_.end() ? nullptr : &inodes_.at(name->second);
}

const MemoryFile* MemoryFileSystem::Node(const std::string& absolute) const {
  const auto name = names_.find(absolute);
  return name == names_.end() ? nullptr : &inodes_.at(name->second);
}

MemoryFileSystem::Walked MemoryFileSystem::Walk(const std::string& path, bool follow_last) const {
  if (path.empty()) return {ENOENT, "", false};
  const bool trailing_slash = path.back() == '/';
  std::vector<std::string> pending = Components(Absolute(path));
  std::reverse(pending.begin(), pending.end());
  std::string at = "/";
  int links = 0;
  while (!pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    const bool last = pending.empty();
    if (part == ".") continue;
    if (part == "..") {
      at = Parent(at);
      continue;
    }
    const std::string next = Join(at, part);
    const MemoryFile* node = Node(next);
    if (node == nullptr) return {ENOENT, next, last};
    if (node->kind == MemoryFile::Kind::kSymlink && (!last || follow_last || trailing_slash)) {
      if (++links > kMaxLinks) return {ELOOP, next, false};
      std::vector<std::string> target = Components(node->target);
      if (!node->target.empty() && node->target[0] == '/') at.assign(1, '/');
      for (auto part_of = target.rbegin(); part_of != target.rend(); ++part_of) {
        pending.push_back(*part_of);
      }
      continue;
    }
    at = next;
    if ((!last || trailing_slash) && node->kind != MemoryFile::Kind::kFolder) {
      return {ENOTDIR, next, false};
    }
  }
  return {0, at, false};
}

std::uint64_t MemoryFileSystem::DeviceOf(const std::string& absolute) const {
  const MemoryFile* node = Node(absolute);
  return node == nullptr ? 0 : node->identity.device;
}

std::string MemoryFileSystem::Create(const std::string& path, MemoryFile file) {
  const std::string absolute = Absolute(path);
  file.identity = {DeviceOf(Parent(absolute)), next_inode_++};
  inodes_[file.identity.inode] = std::move(file);
  names_[absolute] = next_inode_ - 1;
  return absolute;
}

void MemoryFileSystem::AddFolder(const std::string& path, std::uint64_t device, Device kind) {
  const AllocationsUncounted uncounted;
  MemoryFile folder;
  folder.kind = MemoryFile::Kind::kFolder;
  folder.permissions = 0755;
  const std::string absolute = Create(path, folder);
  if (device != 0) {
    inodes_.at(names_.at(absolute)).identity.device = device;
    devices_[device] = kind;
  }
}

void MemoryFileSystem::AddFile(const std::string& path, std::vector<std::uint8_t> bytes,
                               unsigned permissions) {
  const AllocationsUncounted uncounted;
  MemoryFile file;
  file.bytes = std::move(bytes);
  file.permissions = permissions;
  Create(path, std::move(file));
}

void MemoryFileSystem::AddFifo(const std::string& path) {
  const AllocationsUncounted uncounted;
  MemoryFile fifo;
  fifo.kind = MemoryFile::Kind::kFifo;
  Create(path, fifo);
}

void MemoryFileSystem::AddSymlink(const std::string& path, const std::string& target) {
  const AllocationsUncounted uncounted;
  MemoryFile link;
  link.kind = MemoryFile::Kind::kSymlink;
  link.permissions = 0777;
  link.target = target;
  Create(path, link);
}

void MemoryFileSystem::AddHardLink(const std::string& path, const std::string& existing) {
  const AllocationsUncounted uncounted;
  names_[Absolute(path)] = names_.at(Absolute(existing));
}

void MemoryFileSystem::Remove(const std::string& path) {
  const AllocationsUncounted uncounted;
  names_.erase(Absolute(path));
}

FileIdentity MemoryFileSystem::WriteInPlace(const std::string& path,
                                            std::vector<std::uint8_t> bytes) {
  const AllocationsUncounted uncounted;
  MemoryFile& file = inodes_.at(names_.at(Absolute(path)));
  file.bytes = std::move(bytes);
  return file.identity;
}

void MemoryFileSystem::WriteInPlace(const FileIdentity& file, std::vector<std::uint8_t> bytes) {
  const AllocationsUncounted uncounted;
  inodes_.at(file.inode).bytes = std::move(bytes);
}

void MemoryFileSystem::ChangeMode(const std::string& path, unsigned permissions) {
  const AllocationsUncounted uncounted;
  inodes_.at(names_.at(Absolute(path))).permissions = permissions;
}

void MemoryFileSystem::ChangeOwner(const std::string& path, std::uint32_t owner,
                                   std::uint32_t group) {
  const AllocationsUncounted uncounted;
  MemoryFile& file = inodes_.at(names_.at(Absolute(path)));
  file.owner = owner;
  file.group = group;
}

void MemoryFileSystem::AddAttribute(const std::string& path, const std::string& key,
                                    const std::string& value) {
  const AllocationsUncounted uncounted;
  inodes_.at(names_.at(Absolute(path))).attributes[key] = value;
}

void MemoryFileSystem::RefuseAttribute(const std::string& key, int error) {
  const AllocationsUncounted uncounted;
  refused_attributes_[key] = error;
}

void MemoryFileSystem::LockByOtherProcess(const std::string& path) {
  const AllocationsUncounted uncounted;
  locked_by_others_.insert(names_.at(Absolute(path)));
}

void MemoryFileSystem::LockRecordsByOtherProcess(const std::string& path, bool for_writing) {
  const AllocationsUncounted uncounted;
  records_locked_by_others_[names_.at(Absolute(path))] = for_writing;
}

std::optional<MemoryFile> MemoryFileSystem::Find(const std::string& path) const {
  const AllocationsUncounted uncounted;
  const MemoryFile* node = Node(Absolute(path));
  return node == nullptr ? std::nullopt : std::optional<MemoryFile>(*node);
}

std::map<std::string, MemoryFile> MemoryFileSystem::Snapshot() const {
  const AllocationsUncounted uncounted;
  std::map<std::string, MemoryFile> tree;
  for (const auto& [path, inode] : names_) tree.emplace(path, inodes_.at(inode));
  return tree;
}

MemoryFileSystem::OpenHandle* MemoryFileSystem::HandleFor(Handle file) {
  const auto found = handles_.find(file);
  return found == handles_.end() ? nullptr : &found->second;
}

int MemoryFileSystem::FolderWritable(const std::string& folder) const {
  const MemoryFile* node = Node(folder);
  if (node == nullptr) return ENOENT;
  return (node->permissions & 0200) != 0 ? 0 : EACCES;
}

void MemoryFileSystem::StatusOf(const MemoryFile& file, FileStatus& status) const {
  static constexpr FileType kTypes[] = {FileType::kRegular, FileType::kFolder, FileType::kOther,
                                        FileType::kSymlink};
  status.identity = file.identity;
  status.type = kTypes[static_cast<int>(file.kind)];
  status.permissions = file.permissions;
  status.owner = file.owner;
  status.group = file.group;
  status.size = file.bytes.size();
  status.link_count = static_cast<std::uint64_t>(std::ranges::count_if(
      names_, [&](const auto& name) { return name.second == file.identity.inode; }));
}

int MemoryFileSystem::Open(const char* path, OpenMode mode, Handle& file) {
  const AllocationsUncounted uncounted;
  const Walked walked = Walk(path, mode == OpenMode::kReadExisting);
  OpenHandle handle;
  if (mode == OpenMode::kCreateNew) {
    if (walked.error == 0) return EEXIST;
    if (walked.error != ENOENT || !walked.parent_exists) return walked.error;
    if (const int error = FolderWritable(Parent(walked.path))) return error;
    const MemoryFile& folder = *Node(Parent(walked.path));
    MemoryFile created;
    created.permissions = 0600;
    if ((folder.permissions & 02000) != 0) created.group = folder.group;
    if (const auto inherited = folder.attributes.find("system.posix_acl_default");
        inherited != folder.attributes.end()) {
      created.attributes["system.posix_acl_access"] = inherited->second;
    }
    const unsigned fixed = devices_[DeviceOf(Parent(walked.path))].fixed_permissions;
    if (fixed != 0) created.permissions = fixed;
    Create(walked.path, std::move(created));
    const std::uint64_t made = names_.at(walked.path);
    // A new file is on the disk as made, empty; its name is not until its folder's flush.
    if (crash_mode_) Stabilize(made);
    Note({NameChange::Kind::kCreate, Parent(walked.path), "", walked.path, made});
    handle = {made, 0, true, true, false};
  } else {
    if (walked.error != 0) return walked.error;
    const MemoryFile& node = *Node(walked.path);
    if (node.kind == MemoryFile::Kind::kSymlink) return ELOOP;
    if ((node.permissions & 0400) == 0) return EACCES;
    handle = {names_.at(walked.path), 0, false, true, false};
  }
  file = next_handle_++;
  handles_[file] = handle;
  return 0;
}

int MemoryFileSystem::Lock(Handle file, OpenMode opened) {
  const AllocationsUncounted uncounted;
  OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  const bool for_writing = opened == OpenMode::kCreateNew;
  if (locked_by_others_.contains(handle->inode)) return EWOULDBLOCK;
  for (const auto& [number, other] : handles_) {
    if (number != file && other.inode == handle->inode && other.locked) return EWOULDBLOCK;
  }
  // A record lock for writing is kept out by any other.
  if (const auto records = records_locked_by_others_.find(handle->inode);
      records != records_locked_by_others_.end() && (records->second || for_writing)) {
    return EACCES;
  }
  handle->locked = true;
  return 0;
}

int MemoryFileSystem::StatName(const char* path, bool follow_links, FileStatus& status) {
  const AllocationsUncounted uncounted;
  const Walked walked = Walk(path, follow_links);
  if (walked.error != 0) return walked.error;
  StatusOf(*Node(walked.path), status);
  return 0;
}

int MemoryFileSystem::StatHandle(Handle file, FileStatus& status) {
  const AllocationsUncounted uncounted;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  StatusOf(inodes_.at(handle->inode), status);
  return 0;
}

int MemoryFileSystem::ReadLink(const char* path, std::span<char> target, std::size_t& length) {
  const AllocationsUncounted uncounted;
  const Walked walked = Walk(path, false);
  if (walked.error != 0) return walked.error;
  const MemoryFile& node = *Node(walked.path);
  if (node.kind != MemoryFile::Kind::kSymlink) return EINVAL;
  if (node.target.size() >= target.size()) return ENAMETOOLONG;
  std::memcpy(target.data(), node.target.data(), node.target.size());
  length = node.target.size();
  return 0;
}

int MemoryFileSystem::Read(Handle file, std::span<std::uint8_t> target, std::size_t& got) {
  const AllocationsUncounted uncounted;
  got = 0;
  OpenHandle* handle = HandleFor(file);
  if (handle == nullptr || !handle->can_read) return EBADF;
  const MemoryFile& node = inodes_.at(handle->inode);
  if (node.kind == MemoryFile::Kind::kFolder) return EISDIR;
  const std::size_t left = node.bytes.size() - std::min(handle->position, node.bytes.size());
  got = std::min(left, target.size());
  if (got != 0) std::memcpy(target.data(), node.bytes.data() + handle->position, got);
  handle->position += got;
  return 0;
}

int MemoryFileSystem::ReadAt(Handle file, std::uint64_t offset, std::span<std::uint8_t> target,
                             std::size_t& got) {
  const AllocationsUncounted uncounted;
  got = 0;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr || !handle->can_read) return EBADF;
  const MemoryFile& node = inodes_.at(handle->inode);
  if (node.kind == MemoryFile::Kind::kFolder) return EISDIR;
  if (offset >= node.bytes.size()) return 0;
  got = std::min<std::size_t>(node.bytes.size() - offset, target.size());
  std::memcpy(target.data(), node.bytes.data() + offset, got);
  return 0;
}

int MemoryFileSystem::Write(Handle file, std::span<const std::uint8_t> source, std::size_t& put) {
  const AllocationsUncounted uncounted;
  put = 0;
  OpenHandle* handle = HandleFor(file);
  if (handle == nullptr || !handle->can_write) return EBADF;
  std::vector<std::uint8_t>& bytes = inodes_.at(handle->inode).bytes;
  if (bytes.size() < handle->position + source.size()) {
    bytes.resize(handle->position + source.size());
  }
  if (!source.empty()) std::memcpy(bytes.data() + handle->position, source.data(), source.size());
  if (crash_mode_) {
    // One piece per sector, in the order written: a cut may keep any number of them.
    std::vector<Piece>& pieces = unflushed_[handle->inode];
    for (std::size_t at = 0; at < source.size();) {
      const std::size_t offset = handle->position + at;
      const std::size_t length = std::min(source.size() - at, kSector - offset % kSector);
      pieces.push_back({offset,
                        {source.begin() + static_cast<std::ptrdiff_t>(at),
                         source.begin() + static_cast<std::ptrdiff_t>(at + length)}});
      at += length;
    }
  }
  handle->position += source.size();
  put = source.size();
  return 0;
}

int MemoryFileSystem::SetPermissions(Handle file, unsigned permissions) {
  const AllocationsUncounted uncounted;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  MemoryFile& node = inodes_.at(handle->inode);
  if (node.owner != MemoryFile::kUser) return EPERM;
  if (devices_[node.identity.device].fixed_permissions != 0) return 0;
  node.permissions = permissions & 07777;
  return 0;
}

int MemoryFileSystem::SetOwner(Handle file, std::uint32_t owner, std::uint32_t group) {
  const AllocationsUncounted uncounted;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  MemoryFile& node = inodes_.at(handle->inode);
  if (!devices_[node.identity.device].keeps_owner_changes) return 0;
  if (owner != kKeepId && owner != node.owner) return EPERM;
  if (group != kKeepId && (node.owner != MemoryFile::kUser || !UserInGroup(group))) return EPERM;
  if (group != kKeepId) node.group = group;
  return 0;
}

int MemoryFileSystem::ListAttributes(Handle file, std::span<char> names, std::size_t& length) {
  const AllocationsUncounted uncounted;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  std::string listed;
  for (const auto& [name, value] : inodes_.at(handle->inode).attributes) {
    listed += name;
    listed += '\0';
  }
  if (listed.size() > names.size()) return ERANGE;
  std::ranges::copy(listed, names.begin());
  length = listed.size();
  return 0;
}

int MemoryFileSystem::GetAttribute(Handle file, const char* name, std::span<std::uint8_t> value,
                                   std::size_t& length) {
  const AllocationsUncounted uncounted;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  const auto& attributes = inodes_.at(handle->inode).attributes;
  const auto found = attributes.find(name);
  if (found == attributes.end()) return ENODATA;
  if (found->second.size() > value.size()) return ERANGE;
  std::ranges::copy(found->second, value.begin());
  length = found->second.size();
  return 0;
}

int MemoryFileSystem::SetAttribute(Handle file, const char* name,
                                   std::span<const std::uint8_t> value) {
  const AllocationsUncounted uncounted;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  if (const auto refused = refused_attributes_.find(name); refused != refused_attributes_.end()) {
    return refused->second;
  }
  inodes_.at(handle->inode).attributes[name] = std::string(value.begin(), value.end());
  return 0;
}

int MemoryFileSystem::RemoveAttribute(Handle file, const char* name) {
  const AllocationsUncounted uncounted;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  return inodes_.at(handle->inode).attributes.erase(name) == 1 ? 0 : ENODATA;
}

int MemoryFileSystem::Sync(Handle file) {
  const AllocationsUncounted uncounted;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  if (crash_mode_ && devices_[inodes_.at(handle->inode).identity.device].flushes_files) {
    Stabilize(handle->inode);
    unflushed_.erase(handle->inode);
  }
  return 0;
}

int MemoryFileSystem::Close(Handle file) {
  const AllocationsUncounted uncounted;
  if (handles_.erase(file) != 1) return EBADF;
  ForgetRemovedNames();
  return 0;
}

void MemoryFileSystem::CloseEveryHandle() {
  handles_.clear();
  ForgetRemovedNames();
}

void MemoryFileSystem::ForgetRemovedNames() {
  for (auto removed = removed_while_open_.begin(); removed != removed_while_open_.end();) {
    if (IsOpen(removed->second)) {
      ++removed;
      continue;
    }
    if (const auto name = names_.find(removed->first);
        name != names_.end() && name->second == removed->second) {
      Note({NameChange::Kind::kRemove, Parent(name->first), name->first, "", name->second});
      names_.erase(name);
    }
    removed = removed_while_open_.erase(removed);
  }
}

bool MemoryFileSystem::IsOpen(std::uint64_t inode) const {
  return std::ranges::any_of(handles_,
                             [&](const auto& open) { return open.second.inode == inode; });
}

int MemoryFileSystem::Link(const char* existing, const char* new_name) {
  const AllocationsUncounted uncounted;
  const Walked from = Walk(existing, false);
  if (from.error != 0) return from.error;
  const Walked to = Walk(new_name, false);
  if (to.error == 0) return EEXIST;
  if (to.error != ENOENT || !to.parent_exists) return to.error;
  if (Node(from.path)->kind == MemoryFile::Kind::kFolder) return EPERM;
  const std::uint64_t device = DeviceOf(Parent(to.path));
  if (device != Node(from.path)->identity.device) return EXDEV;
  if (!devices_[device].hard_links) return EPERM;
  if (const int error = FolderWritable(Parent(to.path))) return error;
  names_[to.path] = names_.at(from.path);
  Note({NameChange::Kind::kLink, Parent(to.path), from.path, to.path, names_.at(from.path)});
  return 0;
}

int MemoryFileSystem::LinkHandle(Handle file, const char* new_name) {
  const AllocationsUncounted uncounted;
  const OpenHandle* handle = HandleFor(file);
  if (handle == nullptr) return EBADF;
  const Walked to = Walk(new_name, false);
  if (to.error == 0) return EEXIST;
  if (to.error != ENOENT || !to.parent_exists) return to.error;
  const MemoryFile& node = inodes_.at(handle->inode);
  const std::uint64_t device = DeviceOf(Parent(to.path));
  if (!devices_[device].link_by_handle) return ENOSYS;
  // A file whose every name is gone cannot get one back.
  if (std::ranges::none_of(names_,
                           [&](const auto& name) { return name.second == node.identity.inode; })) {
    return ENOENT;
  }
  if (device != node.identity.device) return EXDEV;
  if (!devices_[device].hard_links) return EPERM;
  if (const int error = FolderWritable(Parent(to.path))) return error;
  names_[to.path] = handle->inode;
  Note({NameChange::Kind::kLink, Parent(to.path), "", to.path, handle->inode});
  return 0;
}

int MemoryFileSystem::Rename(const char* from_name, const char* to_name, RenameMode mode) {
  const AllocationsUncounted uncounted;
  const Walked from = Walk(from_name, false);
  if (from.error != 0) return from.error;
  const Walked to = Walk(to_name, false);
  const bool target_exists = to.error == 0;
  if (!target_exists && (to.error != ENOENT || !to.parent_exists)) return to.error;
  const std::uint64_t device = DeviceOf(Parent(from.path));
  if (DeviceOf(Parent(to.path)) != device) return EXDEV;
  const Device& kind = devices_[device];
  if ((mode == RenameMode::kNoReplace && !kind.no_replace) ||
      (mode == RenameMode::kExchange && !kind.exchange)) {
    return EINVAL;
  }
  if (mode == RenameMode::kNoReplace && target_exists) return EEXIST;
  if (mode == RenameMode::kExchange && !target_exists) return ENOENT;
  for (const std::string& folder : {Parent(from.path), Parent(to.path)}) {
    if (const int error = FolderWritable(folder)) return error;
  }
  const std::uint64_t moving = names_.at(from.path);
  if (mode == RenameMode::kExchange) {
    std::swap(names_.at(from.path), names_.at(to.path));
    Note({NameChange::Kind::kExchange, Parent(to.path), from.path, to.path, moving,
          names_.at(from.path)});
    return 0;
  }
  if (target_exists) {
    // Two names of one file: the call succeeds and changes nothing.
    if (names_.at(to.path) == moving) return 0;
    if (!kind.replaces_open_names && IsOpen(names_.at(to.path))) return EBUSY;
    const bool folder_over = Node(to.path)->kind == MemoryFile::Kind::kFolder;
    if (folder_over != (inodes_.at(moving).kind == MemoryFile::Kind::kFolder)) {
      return folder_over ? EISDIR : ENOTDIR;
    }
  }
  names_.erase(from.path);
  names_[to.path] = moving;
  Note({NameChange::Kind::kMove, Parent(to.path), from.path, to.path, moving});
  return 0;
}

bool MemoryFileSystem::ReplacesNamesOfOpenFiles(const char* path) {
  const AllocationsUncounted uncounted;
  const Walked walked = Walk(path, false);
  const std::string absolute = walked.error == 0 ? walked.path : Absolute(path);
  return devices_[DeviceOf(Parent(absolute))].replaces_open_names;
}

int MemoryFileSystem::Unlink(const char* path) {
  const AllocationsUncounted uncounted;
  const Walked walked = Walk(path, false);
  if (walked.error != 0) return walked.error;
  if (Node(walked.path)->kind == MemoryFile::Kind::kFolder) return EISDIR;
  if (const int error = FolderWritable(Parent(walked.path))) return error;
  const std::uint64_t inode = names_.at(walked.path);
  const Device& kind = devices_[DeviceOf(Parent(walked.path))];
  if (!kind.removes_open_names && IsOpen(inode)) return EBUSY;
  if (!kind.replaces_open_names && IsOpen(inode)) {
    removed_while_open_[walked.path] = inode;
    return 0;
  }
  names_.erase(walked.path);
  Note({NameChange::Kind::kRemove, Parent(walked.path), walked.path, "", inode});
  return 0;
}

int MemoryFileSystem::ListFolder(const char* path, FolderVisitor& visitor) {
  std::vector<std::string> entries;
  {
    const AllocationsUncounted uncounted;
    const Walked walked = Walk(path, true);
    if (walked.error != 0) return walked.error;
    const MemoryFile& folder = *Node(walked.path);
    if (folder.kind != MemoryFile::Kind::kFolder) return ENOTDIR;
    if ((folder.permissions & 0400) == 0) return EACCES;
    const std::string prefix = walked.path == "/" ? "/" : walked.path + "/";
    for (auto name = names_.lower_bound(prefix);
         name != names_.end() && name->first.starts_with(prefix); ++name) {
      const std::string rest = name->first.substr(prefix.size());
      if (!rest.empty() && rest.find('/') == std::string::npos) entries.push_back(rest);
    }
  }
  // The visitor is the program's own code, whose allocations count.
  for (const std::string& entry : entries) {
    if (!visitor.Visit(entry)) break;
  }
  return 0;
}

int MemoryFileSystem::SyncFolder(const char* path) {
  const AllocationsUncounted uncounted;
  const Walked walked = Walk(path, true);
  if (walked.error != 0 || !crash_mode_ || !devices_[DeviceOf(walked.path)].flushes_folders) {
    return walked.error;
  }
  // The folder's entries as the cache has them.
  const std::string& folder = walked.path;
  std::erase_if(stable_names_, [&](const auto& name) {
    return name.first != "/" && Parent(name.first) == folder;
  });
  for (const auto& [name, inode] : names_) {
    if (name != "/" && Parent(name) == folder) stable_names_[name] = inode;
  }
  std::erase_if(pending_, [&](const NameChange& change) { return change.folder == folder; });
  return 0;
}

void MemoryFileSystem::Note(NameChange change) {
  if (crash_mode_) pending_.push_back(std::move(change));
}

void MemoryFileSystem::KeepStableStorage() {
  const AllocationsUncounted uncounted;
  crash_mode_ = true;
  stable_names_ = names_;
  stable_files_.clear();
  for (const auto& [inode, file] : inodes_) Stabilize(inode);
  pending_.clear();
  unflushed_.clear();
}

// One pending change on the names as the disk has them so far: false where its source is gone
// and it is dropped.
bool MemoryFileSystem::Replay(const NameChange& change, Names& names) const {
  const auto holds = [&](const std::string& name, std::uint64_t inode) {
    const auto found = names.find(name);
    return found != names.end() && found->second == inode;
  };
  switch (change.kind) {
    case NameChange::Kind::kCreate:
      names[change.to] = change.inode;
      return true;
    case NameChange::Kind::kLink: {
      // Through a handle, the file itself: it must still have a name.
      const bool named =
          change.from.empty()
              ? std::ranges::any_of(names,
                                    [&](const auto& name) { return name.second == change.inode; })
              : holds(change.from, change.inode);
      if (!named) return false;
      names[change.to] = change.inode;
      return true;
    }
    case NameChange::Kind::kMove:
      if (!holds(change.from, change.inode)) return false;
      names.erase(change.from);
      names[change.to] = change.inode;
      return true;
    case NameChange::Kind::kExchange:
      if (!holds(change.from, change.inode) || !holds(change.to, change.other)) return false;
      std::swap(names.at(change.from), names.at(change.to));
      return true;
    case NameChange::Kind::kRemove:
      if (!holds(change.from, change.inode)) return false;
      names.erase(change.from);
      return true;
  }
  return false;
}

void MemoryFileSystem::Stabilize(std::uint64_t inode) {
  const MemoryFile& file = stable_files_[inode] = inodes_.at(inode);
  stable_prints_[inode] = Fingerprint(file, Fingerprint(file.bytes));
  ++flushes_;
}

// What an unflushed file's data can be after a cut, each once, with their fingerprints.
const MemoryFileSystem::DataAfterCut& MemoryFileSystem::DataOf(std::uint64_t inode) const {
  const auto found = unflushed_.find(inode);
  static const std::vector<Piece> kNone;
  const std::vector<Piece>& pieces = found == unflushed_.end() ? kNone : found->second;
  // Made again only once a write or a flush has changed them.
  DataAfterCut& data = data_after_cut_[inode];
  if (data.pieces == pieces.size() && data.flushes == flushes_ && !data.contents.empty()) {
    return data;
  }
  data = {pieces.size(), flushes_, {}, {}};
  const std::vector<std::uint8_t>& stable = stable_files_.at(inode).bytes;
  const auto add = [&](std::vector<std::uint8_t> content) {
    const std::size_t print = Fingerprint(content);
    if (std::ranges::find(data.prints, print) != data.prints.end()) return;
    data.contents.push_back(std::move(content));
    data.prints.push_back(print);
  };
  std::vector<std::uint8_t> bytes = stable;
  add(bytes);
  for (const Piece& piece : pieces) {
    if (bytes.size() < piece.offset + piece.bytes.size()) {
      bytes.resize(piece.offset + piece.bytes.size());
    }
    std::ranges::copy(piece.bytes, bytes.begin() + static_cast<std::ptrdiff_t>(piece.offset));
    add(bytes);
  }
  // The new length reached the disk, and none of the data.
  if (bytes.size() > stable.size()) {
    std::vector<std::uint8_t> zeros = stable;
    zeros.resize(bytes.size());
    add(std::move(zeros));
  }
  return data;
}

void MemoryFileSystem::ForEachStateAfterCut(
    MetadataOrder order, const std::function<void(const CutState&)>& visit) const {
  const AllocationsUncounted uncounted;
  if (!crash_mode_) throw std::logic_error("not in crash mode");
  // Beyond this, every subset of the changes is too many to try.
  constexpr std::size_t kMostPending = 16;
  if (pending_.size() > kMostPending) throw std::length_error("too many pending changes");
  // The names each choice of changes leaves, each once.
  std::set<Names> name_states;
  for (std::uint32_t chosen = 0; chosen < (1u << pending_.size()); ++chosen) {
    if (order == MetadataOrder::kOrdered) {
      // Of each folder's changes, only those up to some instant.
      std::set<std::string> skipped;
      bool prefix = true;
      for (std::size_t at = 0; at < pending_.size() && prefix; ++at) {
        const bool taken = (chosen >> at & 1u) != 0;
        if (!taken) skipped.insert(pending_[at].folder);
        if (taken && skipped.contains(pending_[at].folder)) prefix = false;
      }
      if (!prefix) continue;
    }
    Names names = stable_names_;
    for (std::size_t at = 0; at < pending_.size(); ++at) {
      if ((chosen >> at & 1u) != 0) Replay(pending_[at], names);
    }
    name_states.insert(std::move(names));
  }
  // What each file a name reaches may hold, with its fingerprint: one content where all of it
  // is stable, else each of its data's with its bits as flushed and as set since.
  std::map<std::uint64_t, std::vector<CutState::Content>> variants;
  for (const Names& names : name_states) {
    for (const auto& [name, inode] : names) {
      if (variants.contains(inode)) continue;
      const MemoryFile& stable = stable_files_.at(inode);
      const MemoryFile& cached = inodes_.at(inode);
      const bool same_bits = stable.permissions == cached.permissions &&
                             stable.owner == cached.owner && stable.group == cached.group &&
                             stable.attributes == cached.attributes;
      std::vector<CutState::Content>& each = variants[inode];
      if (same_bits && !unflushed_.contains(inode)) {
        each.push_back({&stable.bytes, &stable, stable_prints_.at(inode)});
        continue;
      }
      const DataAfterCut& data = DataOf(inode);
      for (const MemoryFile* bits : {&stable, &cached}) {
        if (bits == &cached && same_bits) break;
        for (std::size_t at = 0; at < data.contents.size(); ++at) {
          each.push_back({&data.contents[at], bits, Fingerprint(*bits, data.prints[at])});
        }
      }
    }
  }
  CutState state;
  state.disk_ = this;
  for (const Names& names : name_states) {
    state.names_ = &names;
    state.reached_.clear();
    // Each name's hash and the file it reaches, as an index into `reached_`.
    std::vector<std::pair<std::size_t, std::size_t>> named;
    for (const auto& [name, inode] : names) {
      auto found = std::ranges::find(state.reached_, inode);
      if (found == state.reached_.end()) found = state.reached_.insert(found, inode);
      named.emplace_back(std::hash<std::string>{}(name) ^ inode * 0x9E3779B97F4A7C15u,
                         static_cast<std::size_t>(found - state.reached_.begin()));
    }
    // Every choice of content for each file reached.
    std::vector<std::size_t> choice(state.reached_.size(), 0);
    state.chosen_.assign(state.reached_.size(), nullptr);
    for (;;) {
      for (std::size_t at = 0; at < choice.size(); ++at) {
        state.chosen_[at] = &variants.at(state.reached_[at])[choice[at]];
      }
      state.key_ = 14695981039346656037u;
      for (const auto& [print, at] : named) {
        state.key_ = (state.key_ ^ print) * 1099511628211u;
        state.key_ = (state.key_ ^ state.chosen_[at]->print) * 1099511628211u;
      }
      visit(state);
      std::size_t at = 0;
      while (at < choice.size() && ++choice[at] == variants.at(state.reached_[at]).size()) {
        choice[at++] = 0;
      }
      if (at == choice.size()) break;
    }
  }
}

MemoryFileSystem CutState::Rebooted() const {
  const AllocationsUncounted uncounted;
  MemoryFileSystem rebooted;
  rebooted.names_ = *names_;
  rebooted.inodes_.clear();
  for (std::size_t at = 0; at < reached_.size(); ++at) {
    const Content& content = *chosen_[at];
    MemoryFile& file = rebooted.inodes_[reached_[at]];
    file.kind = content.bits->kind;
    file.permissions = content.bits->permissions;
    file.owner = content.bits->owner;
    file.group = content.bits->group;
    file.target = content.bits->target;
    file.attributes = content.bits->attributes;
    file.identity = content.bits->identity;
    file.bytes = *content.bytes;
  }
  rebooted.refused_attributes_ = disk_->refused_attributes_;
  rebooted.devices_ = disk_->devices_;
  rebooted.current_ = disk_->current_;
  rebooted.next_inode_ = disk_->next_inode_;
  rebooted.next_handle_ = disk_->next_handle_;
  return rebooted;
}
