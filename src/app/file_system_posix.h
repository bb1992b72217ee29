#pragma once

#include "app/file_system.h"

// The file system seam over POSIX calls. Keeps a small table of the descriptors it opened so
// that the program's end can close them all.
class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem();
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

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
  bool RemoveUnheld(Operation operation, const std::string& path);
  void Remember(int fd);
  void Forget(int fd);

  static constexpr int kMaxOpen = 4;
  int open_[kMaxOpen] = {-1, -1, -1, -1};
};
