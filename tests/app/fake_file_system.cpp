#include "fake_file_system.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <stdexcept>

#include "console/ascii_upper.h"

namespace {

using Kind = FakeFile::Kind;

// Links followed in one look-up before it fails, as the kernel's limit.
constexpr int kMaxLinkHops = 40;

std::deque<std::string> Split(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  return joined;
}

std::string ParentOf(const std::string& absolute) {
  const std::size_t slash = absolute.find_last_of('/');
  return slash == 0 ? std::string("/") : absolute.substr(0, slash);
}

bool IsWithin(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() && path.starts_with(directory) &&
         (directory == "/" || path[directory.size()] == '/');
}

const char* KindName(FileCallKind kind) {
  switch (kind) {
    case FileCallKind::kOpenExisting:
      return "open-existing";
    case FileCallKind::kOpenWork:
      return "open-work";
    case FileCallKind::kRead:
      return "read";
    case FileCallKind::kWrite:
      return "write";
    case FileCallKind::kSetPermissions:
      return "set-permissions";
    case FileCallKind::kSync:
      return "sync";
    case FileCallKind::kClose:
      return "close";
    case FileCallKind::kCloseAll:
      return "close-all";
    case FileCallKind::kRename:
      return "rename";
    case FileCallKind::kDeleteWork:
      return "delete-work";
    case FileCallKind::kDeleteHeld:
      return "delete-held";
    case FileCallKind::kCopyOwnership:
      return "copy-ownership";
    case FileCallKind::kStillNames:
      return "still-names";
    case FileCallKind::kSyncDirectory:
      return "sync-directory";
    case FileCallKind::kIdentify:
      return "identify";
    case FileCallKind::kExists:
      return "exists";
    case FileCallKind::kFindInAnyCase:
      return "find-in-any-case";
    case FileCallKind::kCanonicalDirectory:
      return "canonical-directory";
  }
  return "?";
}

std::string Octal(unsigned value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 7u)));
    value >>= 3;
  } while (value != 0);
  return digits;
}

FileCall MakeCall(FileCallKind kind, Operation operation, std::string path, std::string to = {},
                  FileSystem::Handle handle = -1, std::size_t size = 0) {
  return FileCall{kind, operation, std::move(path), std::move(to), handle, size, 0, 0};
}

}  // namespace

void PrintTo(const FileIdentity& identity, std::ostream* out) {
  *out << "(device " << identity.device << ", inode " << identity.inode << ")";
}

void PrintTo(const FakeFile& file, std::ostream* out) {
  static constexpr const char* kKinds[] = {"regular", "directory", "fifo", "symlink"};
  *out << kKinds[static_cast<int>(file.kind)] << " " << Octal(file.permissions) << " ";
  PrintTo(file.identity, out);
  if (file.kind == Kind::kSymlink) *out << " -> " << file.target;
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : file.bytes) sum = sum * 31 + byte;
  *out << ", " << file.bytes.size() << " bytes (hash " << sum << ")";
  if (file.locked_by_other_run) *out << ", locked by another run";
}

std::string FileCall::Describe() const {
  // Each piece is appended on its own: `" " + std::to_string(n)` builds a needless temporary,
  // and GCC 12 at -O3 misreads its insert at the front as an overlapping copy.
  std::string line = KindName(kind);
  if (!path.empty() || kind == FileCallKind::kOpenExisting) line.append(" ").append(path);
  if (kind == FileCallKind::kRename) line.append(" ").append(to);
  if (kind == FileCallKind::kRead || kind == FileCallKind::kWrite) {
    line.append(" ").append(std::to_string(size));
  }
  if (kind == FileCallKind::kSetPermissions) line.append(" ").append(Octal(permissions));
  if (error != 0) line.append(" failed ").append(std::to_string(error));
  return line;
}

bool FileCall::IsLookUp() const {
  return kind == FileCallKind::kIdentify || kind == FileCallKind::kExists ||
         kind == FileCallKind::kStillNames || kind == FileCallKind::kFindInAnyCase ||
         kind == FileCallKind::kCanonicalDirectory;
}

FakeFileSystem::FakeFileSystem() {
  FakeFile root;
  root.kind = Kind::kDirectory;
  root.permissions = 0755;
  root.identity = {1, next_inode_};
  inodes_[next_inode_] = root;
  names_["/"] = next_inode_++;
  AddDirectory("/home");
  AddDirectory("/home/user");
}

// ---- Setting up ----

std::string FakeFileSystem::Create(const std::string& path, FakeFile file) {
  const Walked walked = Walk(path, false);
  if (walked.error != ENOENT || !walked.parent_exists) {
    throw std::logic_error("cannot create " + path);
  }
  const FakeFile* parent = Node(ParentOf(walked.path));
  if (parent == nullptr || parent->kind != Kind::kDirectory) {
    throw std::logic_error("no directory for " + path);
  }
  if (file.identity.device == 0) file.identity.device = parent->identity.device;
  file.identity.inode = next_inode_;
  inodes_[next_inode_] = std::move(file);
  names_[walked.path] = next_inode_++;
  return walked.path;
}

void FakeFileSystem::AddDirectory(const std::string& path, std::uint64_t device) {
  FakeFile directory;
  directory.kind = Kind::kDirectory;
  directory.permissions = 0755;
  directory.identity.device = device;
  Create(path, directory);
}

void FakeFileSystem::AddFile(const std::string& path, std::vector<std::uint8_t> bytes,
                             unsigned permissions) {
  FakeFile file;
  file.bytes = std::move(bytes);
  file.permissions = permissions;
  Create(path, std::move(file));
}

void FakeFileSystem::AddFifo(const std::string& path) {
  FakeFile fifo;
  fifo.kind = Kind::kFifo;
  Create(path, fifo);
}

void FakeFileSystem::AddSymlink(const std::string& path, const std::string& target) {
  FakeFile link;
  link.kind = Kind::kSymlink;
  link.permissions = 0777;
  link.target = target;
  Create(path, link);
}

void FakeFileSystem::AddHardLink(const std::string& path, const std::string& existing) {
  const Walked source = Walk(existing, false);
  const Walked walked = Walk(path, false);
  if (source.error != 0 || walked.error != ENOENT || !walked.parent_exists) {
    throw std::logic_error("cannot link " + path);
  }
  names_[walked.path] = names_.at(source.path);
}

void FakeFileSystem::Remove(const std::string& path) {
  const Walked walked = Walk(path, false);
  if (walked.error != 0) throw std::logic_error("nothing to remove at " + path);
  std::erase_if(names_, [&](const auto& name) {
    return name.first == walked.path || IsWithin(name.first, walked.path);
  });
}

void FakeFileSystem::LockByOtherRun(const std::string& path) {
  const Walked walked = Walk(path, false);
  if (walked.error != 0) throw std::logic_error("nothing to lock at " + path);
  Node(walked.path)->locked_by_other_run = true;
}

void FakeFileSystem::FailCall(FileCallKind kind, int nth, int error) {
  rules_.push_back({kind, nth, nth, error});
}

void FakeFileSystem::FailEveryCall(FileCallKind kind, int error) {
  rules_.push_back({kind, counts_[kind] + 1, std::numeric_limits<int>::max(), error});
}

// ---- Looking at the tree ----

std::optional<FakeFile> FakeFileSystem::Find(const std::string& path) const {
  const Walked walked = Walk(path, false);
  if (walked.error != 0) return std::nullopt;
  return *Node(walked.path);
}

std::map<std::string, FakeFile> FakeFileSystem::Snapshot() const {
  std::map<std::string, FakeFile> tree;
  for (const auto& [name, inode] : names_) tree.emplace(name, inodes_.at(inode));
  return tree;
}

std::vector<std::string> FakeFileSystem::EffectCalls() const {
  std::vector<std::string> lines;
  for (const FileCall& call : calls_) {
    if (!call.IsLookUp()) lines.push_back(call.Describe());
  }
  return lines;
}

FakeFile* FakeFileSystem::Node(const std::string& absolute) {
  const auto name = names_.find(absolute);
  return name == names_.end() ? nullptr : &inodes_.at(name->second);
}

const FakeFile* FakeFileSystem::Node(const std::string& absolute) const {
  const auto name = names_.find(absolute);
  return name == names_.end() ? nullptr : &inodes_.at(name->second);
}

// Resolves like the kernel: component by component from the current directory or the root,
// ".." taken physically, links followed in place (the last one only when asked).
FakeFileSystem::Walked FakeFileSystem::Walk(const std::string& path, bool follow_last) const {
  if (path.empty()) return {ENOENT, "", false};
  // A trailing separator asks for a directory, through a link if need be.
  const bool must_be_directory = path.back() == '/';
  follow_last = follow_last || must_be_directory;
  std::vector<std::string> at;
  if (path.front() != '/') {
    for (std::string& part : Split(current_)) at.push_back(std::move(part));
  }
  std::deque<std::string> rest = Split(path);
  int hops = 0;
  while (!rest.empty()) {
    const std::string component = rest.front();
    rest.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      if (!at.empty()) at.pop_back();
      continue;
    }
    at.push_back(component);
    const std::string here = Join(at);
    const bool last = std::ranges::all_of(rest, [](const std::string& c) { return c == "."; });
    const FakeFile* node = Node(here);
    if (node == nullptr) return {ENOENT, here, last && !must_be_directory};
    if (node->kind == Kind::kSymlink && (!last || follow_last)) {
      if (++hops > kMaxLinkHops) return {ELOOP, here, false};
      at.pop_back();
      if (node->target.starts_with('/')) at.clear();
      std::deque<std::string> target = Split(node->target);
      rest.insert(rest.begin(), target.begin(), target.end());
      continue;
    }
    if ((!last || must_be_directory) && node->kind != Kind::kDirectory) {
      return {ENOTDIR, here, false};
    }
  }
  return {0, Join(at), true};
}

// ---- Recording and failing ----

std::size_t FakeFileSystem::Record(FileCall call) {
  ++counts_[call.kind];
  calls_.push_back(std::move(call));
  if (on_call) on_call(calls_.back());
  return calls_.size() - 1;
}

std::size_t FakeFileSystem::Begin(FileCall call) {
  const std::size_t index = Record(std::move(call));
  const int count = counts_[calls_[index].kind];
  for (const FailureRule& rule : rules_) {
    if (rule.kind == calls_[index].kind && count >= rule.first && count <= rule.last) {
      if (calls_[index].kind == FileCallKind::kClose) {
        // On Linux a close that reports an error has still released the descriptor.
        handles_.erase(calls_[index].handle);
      }
      Fail(index, rule.error);
    }
  }
  return index;
}

void FakeFileSystem::Fail(std::size_t call, int error) {
  calls_[call].error = error;
  throw SystemRunError(calls_[call].operation, error);
}

FakeFileSystem::OpenHandle& FakeFileSystem::HandleFor(std::size_t call, Handle file) {
  const auto open = handles_.find(file);
  if (open == handles_.end()) Fail(call, EBADF);
  return open->second;
}

std::string FakeFileSystem::NameOf(Handle file) const {
  const auto open = handles_.find(file);
  return open == handles_.end() ? std::string() : open->second.name;
}

bool FakeFileSystem::LockedByUs(std::uint64_t inode) const {
  return std::ranges::any_of(handles_, [inode](const auto& open) {
    return open.second.inode == inode && open.second.holds_lock;
  });
}

// ---- The seam ----

FileSystem::Handle FakeFileSystem::OpenWithFallback(std::size_t call, const std::string& absolute,
                                                    const std::string& name) {
  FakeFile& file = *Node(absolute);
  // Opening a directory for writing is refused, and the read-only try then finds a directory.
  if (file.kind == Kind::kDirectory) Fail(call, EISDIR);
  const bool readable = (file.permissions & 0400) != 0;
  const bool writable = (file.permissions & 0200) != 0;
  if (!readable && !writable) Fail(call, EACCES);
  if (file.kind != Kind::kRegular) Fail(call, EINVAL);
  OpenHandle open{names_.at(absolute), name};
  open.can_read = readable;
  open.can_write = writable;
  const Handle handle = next_handle_++;
  handles_.emplace(handle, open);
  return handle;
}

FileSystem::Handle FakeFileSystem::OpenExisting(Operation operation, const std::string& path,
                                                unsigned& permissions) {
  const std::size_t call = Begin(MakeCall(FileCallKind::kOpenExisting, operation, path));
  const Walked walked = Walk(path, true);
  if (walked.error != 0) Fail(call, walked.error);
  const Handle handle = OpenWithFallback(call, walked.path, path);
  calls_[call].handle = handle;
  permissions = Node(walked.path)->permissions & 07777;
  return handle;
}

FileSystem::Handle FakeFileSystem::OpenWork(Operation operation, const std::string& path) {
  const std::size_t call = Begin(MakeCall(FileCallKind::kOpenWork, operation, path));
  const Walked walked = Walk(path, false);
  if (walked.error == 0) {
    // A left-over: refused when it is a link or held, otherwise deleted to make a fresh one.
    const FakeFile& left_over = *Node(walked.path);
    if (left_over.kind == Kind::kSymlink) Fail(call, ELOOP);
    if (left_over.locked_by_other_run || LockedByUs(names_.at(walked.path))) {
      Fail(call, EWOULDBLOCK);
    }
    if (left_over.kind == Kind::kDirectory) Fail(call, EISDIR);
    if ((left_over.permissions & 0400) == 0) Fail(call, EACCES);
    names_.erase(walked.path);
  } else if (walked.error != ENOENT || !walked.parent_exists) {
    Fail(call, walked.error);
  }
  FakeFile created;
  created.permissions = 0600;
  const std::string absolute = Create(path, std::move(created));
  const Handle handle = OpenWithFallback(call, absolute, path);
  handles_.at(handle).holds_lock = true;
  calls_[call].handle = handle;
  return handle;
}

void FakeFileSystem::CopyOwnership(Handle from, Handle to) {
  Record(MakeCall(FileCallKind::kCopyOwnership, Operation{}, NameOf(to), NameOf(from), to));
}

std::size_t FakeFileSystem::Read(Operation operation, Handle file, std::span<std::uint8_t> target) {
  const std::size_t call =
      Begin(MakeCall(FileCallKind::kRead, operation, NameOf(file), "", file, target.size()));
  OpenHandle& handle = HandleFor(call, file);
  if (!handle.can_read) Fail(call, EBADF);
  const std::vector<std::uint8_t>& bytes = inodes_.at(handle.inode).bytes;
  const std::size_t start = std::min(handle.position, bytes.size());
  const std::size_t count = std::min(target.size(), bytes.size() - start);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), count, target.begin());
  handle.position += count;
  return count;
}

void FakeFileSystem::Write(Operation operation, Handle file, std::span<const std::uint8_t> source) {
  const std::size_t call =
      Begin(MakeCall(FileCallKind::kWrite, operation, NameOf(file), "", file, source.size()));
  OpenHandle& handle = HandleFor(call, file);
  if (!handle.can_write) Fail(call, EBADF);
  std::vector<std::uint8_t>& bytes = inodes_.at(handle.inode).bytes;
  if (bytes.size() < handle.position + source.size()) {
    bytes.resize(handle.position + source.size());
  }
  std::ranges::copy(source, bytes.begin() + static_cast<std::ptrdiff_t>(handle.position));
  handle.position += source.size();
}

void FakeFileSystem::SetPermissions(Operation operation, Handle file, unsigned permissions) {
  FileCall record = MakeCall(FileCallKind::kSetPermissions, operation, NameOf(file), "", file);
  record.permissions = permissions;
  const std::size_t call = Begin(std::move(record));
  inodes_.at(HandleFor(call, file).inode).permissions = permissions & 07777;
}

void FakeFileSystem::Sync(Operation operation, Handle file) {
  const std::size_t call = Begin(MakeCall(FileCallKind::kSync, operation, NameOf(file), "", file));
  HandleFor(call, file);
}

void FakeFileSystem::Close(Operation operation, Handle file) {
  const std::size_t call = Begin(MakeCall(FileCallKind::kClose, operation, NameOf(file), "", file));
  HandleFor(call, file);
  handles_.erase(file);
}

void FakeFileSystem::CloseAll() noexcept {
  Record(MakeCall(FileCallKind::kCloseAll, Operation{}, ""));
  handles_.clear();
}

void FakeFileSystem::Rename(Operation operation, const std::string& from, const std::string& to) {
  const std::size_t call = Begin(MakeCall(FileCallKind::kRename, operation, from, to));
  const Walked source = Walk(from, false);
  if (source.error != 0) Fail(call, source.error);
  const Walked target = Walk(to, false);
  if (target.error == 0) Fail(call, EEXIST);
  if (target.error != ENOENT || !target.parent_exists) Fail(call, target.error);
  if (Node(source.path)->identity.device != Node(ParentOf(target.path))->identity.device) {
    Fail(call, EXDEV);
  }
  if (IsWithin(target.path, source.path)) Fail(call, EINVAL);
  std::map<std::string, std::uint64_t> moved;
  std::erase_if(names_, [&](const auto& name) {
    if (name.first != source.path && !IsWithin(name.first, source.path)) return false;
    moved.emplace(target.path + name.first.substr(source.path.size()), name.second);
    return true;
  });
  names_.merge(moved);
}

void FakeFileSystem::DeleteWork(Operation operation, const std::string& path) {
  const std::size_t call = Begin(MakeCall(FileCallKind::kDeleteWork, operation, path));
  const Walked walked = Walk(path, false);
  if (walked.error != 0) Fail(call, walked.error);
  const FakeFile& file = *Node(walked.path);
  if (file.kind != Kind::kSymlink) {
    // It is opened for reading to take its lock.
    if ((file.permissions & 0400) == 0) Fail(call, EACCES);
    if (file.locked_by_other_run || LockedByUs(names_.at(walked.path))) Fail(call, EWOULDBLOCK);
    if (file.kind == Kind::kDirectory) Fail(call, EISDIR);
  }
  names_.erase(walked.path);
}

void FakeFileSystem::DeleteHeld(Operation operation, Handle file, const std::string& path) {
  const std::size_t call = Begin(MakeCall(FileCallKind::kDeleteHeld, operation, path, "", file));
  const OpenHandle& open = HandleFor(call, file);
  const Walked walked = Walk(path, false);
  if (walked.error != 0 || names_.at(walked.path) != open.inode) return;
  names_.erase(walked.path);
}

void FakeFileSystem::SyncDirectory(Operation operation, const std::string& path) {
  const std::size_t call = Begin(MakeCall(FileCallKind::kSyncDirectory, operation, path));
  const Walked walked = Walk(path, true);
  if (walked.error != 0) Fail(call, walked.error);
  if (Node(walked.path)->kind != Kind::kDirectory) Fail(call, ENOTDIR);
}

std::optional<FileIdentity> FakeFileSystem::Identify(const std::string& path) {
  Record(MakeCall(FileCallKind::kIdentify, Operation{}, path));
  const Walked walked = Walk(path, true);
  if (walked.error != 0) return std::nullopt;
  return Node(walked.path)->identity;
}

bool FakeFileSystem::Exists(const std::string& path) {
  Record(MakeCall(FileCallKind::kExists, Operation{}, path));
  return Walk(path, false).error == 0;
}

bool FakeFileSystem::StillNames(const std::string& path, Handle file) {
  Record(MakeCall(FileCallKind::kStillNames, Operation{}, path, "", file));
  const auto open = handles_.find(file);
  const Walked walked = Walk(path, false);
  return open != handles_.end() && walked.error == 0 &&
         names_.at(walked.path) == open->second.inode;
}

FileSystem::CaseMatch FakeFileSystem::FindInAnyCase(const std::string& directory,
                                                    std::string_view name) {
  Record(MakeCall(FileCallKind::kFindInAnyCase, Operation{}, directory));
  CaseMatch match;
  const Walked walked = Walk(directory, true);
  if (walked.error != 0 || Node(walked.path)->kind != Kind::kDirectory) return match;
  for (const auto& entry : names_) {
    if (entry.first == "/" || ParentOf(entry.first) != walked.path) continue;
    const std::string found = entry.first.substr(entry.first.find_last_of('/') + 1);
    if (!AsciiEqualInAnyCase(found, name)) continue;
    if (++match.count == 1) match.name = found;
    if (match.count == 2) break;
  }
  return match;
}

std::optional<std::string> FakeFileSystem::CanonicalDirectory(const std::string& path) {
  Record(MakeCall(FileCallKind::kCanonicalDirectory, Operation{}, path));
  const Walked walked = Walk(path, true);
  if (walked.error != 0 || Node(walked.path)->kind != Kind::kDirectory) return std::nullopt;
  return walked.path;
}
