#include "fault_injector.h"

#include <cerrno>

#include "allocation_counter.h"

namespace {

const char* NameOf(FileCall kind) {
  static constexpr const char* kNames[] = {
      "open",      "lock",         "stat",  "stat-handle", "readlink",   "read",
      "pread",     "write",        "chmod", "chown",       "list-xattr", "get-xattr",
      "set-xattr", "remove-xattr", "fsync", "close",       "link",       "link-handle",
      "rename",    "unlink",       "list",  "fsync-folder"};
  return kNames[static_cast<int>(kind)];
}

}  // namespace

std::string CallRecord::Describe() const {
  std::string text = std::string(NameOf(kind)) + " " + path;
  if (!to.empty()) text += " " + to;
  if (error != 0) text += " failed " + std::to_string(error);
  return text;
}

bool CallRecord::LooksOnly() const {
  return kind == FileCall::kStatName || kind == FileCall::kStatHandle ||
         kind == FileCall::kReadLink || kind == FileCall::kListFolder || kind == FileCall::kRead ||
         kind == FileCall::kReadAt || kind == FileCall::kListAttributes ||
         kind == FileCall::kGetAttribute;
}

void FaultInjector::FailNth(FileCall kind, int nth, int error) {
  rules_.push_back({false, kind, nth, error});
}

void FaultInjector::FailCallNumber(int nth, int error) {
  rules_.push_back({true, FileCall::kOpen, nth, error});
}

void FaultInjector::DieAtCallNumber(int nth, std::function<void()> on_death) {
  die_at_ = nth;
  on_death_ = std::move(on_death);
}

int FaultInjector::Begin(FileCall kind, const std::string& path, const std::string& to) {
  calls_.push_back({kind, path, to});
  const int number = static_cast<int>(calls_.size());
  const int nth = ++counts_[kind];
  if (!dead_ && number == die_at_) {
    dead_ = true;
    if (on_death_) on_death_();
  }
  if (dead_) {
    calls_.back().error = EIO;
    calls_.back().injected = true;
    return EIO;
  }
  if (before_call) before_call(calls_.back());
  for (const Rule& rule : rules_) {
    if (rule.any_kind ? rule.nth == number : rule.kind == kind && rule.nth == nth) {
      calls_.back().error = rule.error;
      calls_.back().injected = true;
      return rule.error;
    }
  }
  return 0;
}

int FaultInjector::End(int result) {
  const AllocationsUncounted uncounted;
  calls_.back().error = result;
  return result;
}

std::string FaultInjector::NameOf(Handle file) const {
  const auto found = names_.find(file);
  return found == names_.end() ? "?" : found->second;
}

int FaultInjector::Open(const char* path, OpenMode mode, Handle& file) {
  {
    const AllocationsUncounted uncounted;
    if (const int error = Begin(FileCall::kOpen, path)) return error;
  }
  const int result = inner_.Open(path, mode, file);
  const AllocationsUncounted uncounted;
  if (result == 0) names_[file] = path;
  return End(result);
}

#define QUORVELT_FORWARD(kind, name, ...)                  \
  {                                                        \
    const AllocationsUncounted uncounted;                  \
    if (const int error = Begin(kind, name)) return error; \
  }                                                        \
  return End(__VA_ARGS__)

int FaultInjector::Lock(Handle file) {
  QUORVELT_FORWARD(FileCall::kLock, NameOf(file), inner_.Lock(file));
}

int FaultInjector::StatName(const char* path, bool follow_links, FileStatus& status) {
  QUORVELT_FORWARD(FileCall::kStatName, path, inner_.StatName(path, follow_links, status));
}

int FaultInjector::StatHandle(Handle file, FileStatus& status) {
  QUORVELT_FORWARD(FileCall::kStatHandle, NameOf(file), inner_.StatHandle(file, status));
}

int FaultInjector::ReadLink(const char* path, std::span<char> target, std::size_t& length) {
  length = 0;
  QUORVELT_FORWARD(FileCall::kReadLink, path, inner_.ReadLink(path, target, length));
}

int FaultInjector::Read(Handle file, std::span<std::uint8_t> target, std::size_t& got) {
  got = 0;
  QUORVELT_FORWARD(FileCall::kRead, NameOf(file), inner_.Read(file, target, got));
}

int FaultInjector::ReadAt(Handle file, std::uint64_t offset, std::span<std::uint8_t> target,
                          std::size_t& got) {
  got = 0;
  QUORVELT_FORWARD(FileCall::kReadAt, NameOf(file), inner_.ReadAt(file, offset, target, got));
}

int FaultInjector::Write(Handle file, std::span<const std::uint8_t> source, std::size_t& put) {
  put = 0;
  QUORVELT_FORWARD(FileCall::kWrite, NameOf(file), inner_.Write(file, source, put));
}

int FaultInjector::SetPermissions(Handle file, unsigned permissions) {
  QUORVELT_FORWARD(FileCall::kSetPermissions, NameOf(file),
                   inner_.SetPermissions(file, permissions));
}

int FaultInjector::SetOwner(Handle file, std::uint32_t owner, std::uint32_t group) {
  QUORVELT_FORWARD(FileCall::kSetOwner, NameOf(file), inner_.SetOwner(file, owner, group));
}

int FaultInjector::ListAttributes(Handle file, std::span<char> names, std::size_t& length) {
  QUORVELT_FORWARD(FileCall::kListAttributes, NameOf(file),
                   inner_.ListAttributes(file, names, length));
}

int FaultInjector::GetAttribute(Handle file, const char* name, std::span<std::uint8_t> value,
                                std::size_t& length) {
  QUORVELT_FORWARD(FileCall::kGetAttribute, NameOf(file),
                   inner_.GetAttribute(file, name, value, length));
}

int FaultInjector::SetAttribute(Handle file, const char* name,
                                std::span<const std::uint8_t> value) {
  QUORVELT_FORWARD(FileCall::kSetAttribute, NameOf(file), inner_.SetAttribute(file, name, value));
}

int FaultInjector::RemoveAttribute(Handle file, const char* name) {
  QUORVELT_FORWARD(FileCall::kRemoveAttribute, NameOf(file), inner_.RemoveAttribute(file, name));
}

int FaultInjector::Sync(Handle file) {
  QUORVELT_FORWARD(FileCall::kSync, NameOf(file), inner_.Sync(file));
}

int FaultInjector::Close(Handle file) {
  int injected = 0;
  {
    const AllocationsUncounted uncounted;
    injected = Begin(FileCall::kClose, NameOf(file));
    names_.erase(file);
  }
  // A dead process closes nothing itself; its files go with it.
  if (dead_) return injected;
  const int result = inner_.Close(file);
  return injected != 0 ? injected : End(result);
}

int FaultInjector::Link(const char* existing, const char* new_name) {
  {
    const AllocationsUncounted uncounted;
    if (const int error = Begin(FileCall::kLink, existing, new_name)) return error;
  }
  return End(inner_.Link(existing, new_name));
}

int FaultInjector::LinkHandle(Handle file, const char* new_name) {
  {
    const AllocationsUncounted uncounted;
    if (const int error = Begin(FileCall::kLinkHandle, NameOf(file), new_name)) return error;
  }
  return End(inner_.LinkHandle(file, new_name));
}

// A question about the file system, not a call that can fail: passed on as it is.
bool FaultInjector::ReplacesNamesOfOpenFiles(const char* path) {
  return inner_.ReplacesNamesOfOpenFiles(path);
}

int FaultInjector::Rename(const char* from, const char* to, RenameMode mode) {
  {
    const AllocationsUncounted uncounted;
    static constexpr const char* kModes[] = {"", " (no replace)", " (exchange)"};
    if (const int error =
            Begin(FileCall::kRename, from, std::string(to) + kModes[static_cast<int>(mode)])) {
      return error;
    }
  }
  return End(inner_.Rename(from, to, mode));
}

int FaultInjector::Unlink(const char* path) {
  QUORVELT_FORWARD(FileCall::kUnlink, path, inner_.Unlink(path));
}

int FaultInjector::ListFolder(const char* path, FolderVisitor& visitor) {
  QUORVELT_FORWARD(FileCall::kListFolder, path, inner_.ListFolder(path, visitor));
}

int FaultInjector::SyncFolder(const char* path) {
  QUORVELT_FORWARD(FileCall::kSyncFolder, path, inner_.SyncFolder(path));
}

#undef QUORVELT_FORWARD
