#pragma once

#include <windows.h>

#include <memory>
#include <span>

#include "app/file_system.h"

// The file system seam over Windows' wide file calls. Handles are slots of a small table of
// the file handles it opened, so that the program's end can close them all.
class Win32FileSystem final : public FileSystem {
 public:
  Win32FileSystem();
  ~Win32FileSystem() override;
  Win32FileSystem(const Win32FileSystem&) = delete;
  Win32FileSystem& operator=(const Win32FileSystem&) = delete;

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
  Handle Remember(Operation operation, HANDLE file);
  HANDLE At(Handle file) const;
  std::span<wchar_t> FirstName();
  std::span<wchar_t> SecondName();

  std::unique_ptr<wchar_t[]> names_;

  static constexpr int kMaxOpen = 4;
  HANDLE open_[kMaxOpen] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                            INVALID_HANDLE_VALUE};
};
