#include "rewrite/open_file_block.h"

#include <algorithm>
#include <cerrno>

int OpenFileBlock::ReadBlock(std::span<std::uint8_t> target) {
  std::size_t done = 0;
  while (done < target.size()) {
    std::size_t got = 0;
    if (const int error = files_.Read(handle_, target.subspan(done), got)) return error;
    if (got == 0) break;
    done += got;
  }
  if (recorded_ != nullptr && *recorded_ < record_.size()) {
    const std::size_t kept = std::min(done, record_.size() - *recorded_);
    std::copy_n(target.begin(), kept, record_.begin() + static_cast<std::ptrdiff_t>(*recorded_));
    *recorded_ += kept;
  }
  // What the file lacks reads as zero bytes.
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(done), target.end(), std::uint8_t{0});
  return 0;
}

int OpenFileBlock::WriteBlock(std::span<const std::uint8_t> source) {
  std::size_t done = 0;
  while (done < source.size()) {
    std::size_t put = 0;
    if (const int error = files_.Write(handle_, source.subspan(done), put)) return error;
    // A write that stores nothing is a full disk that did not say so.
    if (put == 0) return ENOSPC;
    done += put;
  }
  return 0;
}
