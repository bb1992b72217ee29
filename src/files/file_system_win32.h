#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "files/file_system.h"

// The file system seam over Windows' wide file calls, one call each. A handle is the Windows
// handle itself: its value fits an int. Names are converted into storage made once, so that
// no call allocates.
class Win32FileSystem final : public FileSystem {
 public:
  Win32FileSystem();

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
  std::span<wchar_t> First();
  std::span<wchar_t> Second();

  std::unique_ptr<wchar_t[]> names_;
  std::unique_ptr<std::uint64_t[]> rename_room_;
};
