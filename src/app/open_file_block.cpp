#include "app/open_file_block.h"

#include <algorithm>

void OpenFileBlock::ReadBlock(std::span<std::uint8_t> target) {
  const std::size_t got = files_.Read(operation_, handle_, target);
  // What the file lacks reads as zero bytes.
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(got), target.end(), std::uint8_t{0});
}

void OpenFileBlock::WriteBlock(std::span<const std::uint8_t> source) {
  files_.Write(operation_, handle_, source);
}
