#pragma once

#include "app/file_system.h"
#include "directory/block_file.h"

// An open file seen as the block seam of the directory passes.
class OpenFileBlock final : public BlockFile {
 public:
  OpenFileBlock(FileSystem& files, FileSystem::Handle handle, Operation operation)
      : files_(files), handle_(handle), operation_(operation) {}

  void ReadBlock(std::span<std::uint8_t> target) override;
  void WriteBlock(std::span<const std::uint8_t> source) override;

 private:
  FileSystem& files_;
  FileSystem::Handle handle_;
  Operation operation_;
};
