#pragma once

#include <string>

#include "allocation_counter.h"
#include "files/file_system.h"

// A file system as a process in another current folder sees it: every relative name is taken
// from that folder. Two runs in two folders can then share one disk in memory.
class InFolder final : public FileSystem {
 public:
  InFolder(FileSystem& inner, std::string folder) : inner_(inner), folder_(std::move(folder)) {}

  int Open(const char* path, OpenMode mode, Handle& file) override {
    return inner_.Open(At(path, first_), mode, file);
  }
  int Lock(Handle file) override { return inner_.Lock(file); }
  int StatName(const char* path, bool follow_links, FileStatus& status) override {
    return inner_.StatName(At(path, first_), follow_links, status);
  }
  int StatHandle(Handle file, FileStatus& status) override {
    return inner_.StatHandle(file, status);
  }
  int ReadLink(const char* path, std::span<char> target, std::size_t& length) override {
    return inner_.ReadLink(At(path, first_), target, length);
  }
  int Read(Handle file, std::span<std::uint8_t> target, std::size_t& got) override {
    return inner_.Read(file, target, got);
  }
  int ReadAt(Handle file, std::uint64_t offset, std::span<std::uint8_t> target,
             std::size_t& got) override {
    return inner_.ReadAt(file, offset, target, got);
  }
  int Write(Handle file, std::span<const std::uint8_t> source, std::size_t& put) override {
    return inner_.Write(file, source, put);
  }
  int SetPermissions(Handle file, unsigned permissions) override {
    return inner_.SetPermissions(file, permissions);
  }
  int SetOwner(Handle file, std::uint32_t owner, std::uint32_t group) override {
    return inner_.SetOwner(file, owner, group);
  }
  int ListAttributes(Handle file, std::span<char> names, std::size_t& length) override {
    return inner_.ListAttributes(file, names, length);
  }
  int GetAttribute(Handle file, const char* name, std::span<std::uint8_t> value,
                   std::size_t& length) override {
    return inner_.GetAttribute(file, name, value, length);
  }
  int SetAttribute(Handle file, const char* name, std::span<const std::uint8_t> value) override {
    return inner_.SetAttribute(file, name, value);
  }
  int RemoveAttribute(Handle file, const char* name) override {
    return inner_.RemoveAttribute(file, name);
  }
  int Sync(Handle file) override { return inner_.Sync(file); }
  int Close(Handle file) override { return inner_.Close(file); }
  int Link(const char* existing, const char* new_name) override {
    return inner_.Link(At(existing, first_), At(new_name, second_));
  }
  int LinkHandle(Handle file, const char* new_name) override {
    return inner_.LinkHandle(file, At(new_name, first_));
  }
  bool ReplacesNamesOfOpenFiles(const char* path) override {
    return inner_.ReplacesNamesOfOpenFiles(At(path, first_));
  }
  int Rename(const char* from, const char* to, RenameMode mode) override {
    return inner_.Rename(At(from, first_), At(to, second_), mode);
  }
  int Unlink(const char* path) override { return inner_.Unlink(At(path, first_)); }
  int ListFolder(const char* path, FolderVisitor& visitor) override {
    return inner_.ListFolder(At(path, first_), visitor);
  }
  int SyncFolder(const char* path) override { return inner_.SyncFolder(At(path, first_)); }

 private:
  const char* At(const char* path, std::string& room) {
    const AllocationsUncounted uncounted;
    room = path[0] == '/' ? std::string(path) : folder_ + "/" + path;
    return room.c_str();
  }

  FileSystem& inner_;
  std::string folder_;
  std::string first_;
  std::string second_;
};
