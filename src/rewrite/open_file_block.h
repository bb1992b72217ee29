#pragma once

#include "directory/block_file.h"
#include "files/file_system.h"

// An open file seen as the block seam of the directory passes: whole blocks out of the
// system's partial transfers.
class OpenFileBlock final : public BlockFile {
 public:
  explicit OpenFileBlock(FileSystem& files) : files_(files) {}

  void Attach(FileSystem::Handle handle) { handle_ = handle; }
  // From now on every byte read from the file is also kept in `into`, from its start, as far
  // as it holds them; `length` counts them.
  void Record(std::span<std::uint8_t> into, std::size_t& length) {
    record_ = into;
    recorded_ = &length;
    length = 0;
  }

  int ReadBlock(std::span<std::uint8_t> target) override;
  int WriteBlock(std::span<const std::uint8_t> source) override;

 private:
  FileSystem& files_;
  FileSystem::Handle handle_ = -1;
  std::span<std::uint8_t> record_;
  std::size_t* recorded_ = nullptr;
};
