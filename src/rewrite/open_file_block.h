#pragma once

#include "directory/block_file.h"
#include "files/file_system.h"

// An open file seen as the block seam of the directory passes: whole blocks out of the
// system's partial transfers.
class OpenFileBlock final : public BlockFile {
 public:
  explicit OpenFileBlock(FileSystem& files) : files_(files) {}

  void Attach(FileSystem::Handle handle) { handle_ = handle; }

  int ReadBlock(std::span<std::uint8_t> target) override;
  int WriteBlock(std::span<const std::uint8_t> source) override;

 private:
  FileSystem& files_;
  FileSystem::Handle handle_ = -1;
};
