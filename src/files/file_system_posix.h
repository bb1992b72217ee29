#pragma once

#include "files/file_system.h"

// The file system seam over the POSIX calls, one call each.
class PosixFileSystem final : public FileSystem {
 public:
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
  // A folder's records are read straight into this: the C library's folder streams allocate.
  // Aligned for the kernel's 64-bit records.
  alignas(8) char folder_records_[8192];
};
