#pragma once

#include <cstdint>
#include <span>

// The only access the directory passes have to an open file: sequential block transfers
// from its current position. Each gives 0, or the system's error number when it failed.
class BlockFile {
 public:
  virtual ~BlockFile() = default;
  // Copies what the file still holds from its position on, up to target.size() bytes, and
  // sets the rest of target to zero bytes. Reaching the end of the file is not a failure.
  [[nodiscard]] virtual int ReadBlock(std::span<std::uint8_t> target) = 0;
  // Writes every byte of source at the position.
  [[nodiscard]] virtual int WriteBlock(std::span<const std::uint8_t> source) = 0;
};
