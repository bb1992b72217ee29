#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "directory/block_file.h"
#include "directory/dir_layout.h"

// The error number a failing transfer gives.
inline constexpr int kInjectedError = 5;

// An open file held in memory, positioned at offset 0. Records every transfer and can be told
// to fail one of them. Room for a whole directory is reserved up front, so that transfers of
// up to that size allocate nothing.
class FakeBlockFile : public BlockFile {
 public:
  enum class Kind { kRead, kWrite };
  struct Transfer {
    Kind kind;
    std::size_t offset;
    std::size_t size;
    bool failed;
    bool operator==(const Transfer&) const = default;
  };

  explicit FakeBlockFile(std::vector<std::uint8_t> content = {}) : content_(std::move(content)) {
    content_.reserve(std::max(content_.size(), DIRECTORY_SIZE));
    transfers_.reserve(16);
  }

  // The nth transfer from now (1: the next one) fails before moving any byte.
  void FailTransfer(std::size_t n) { fail_at_ = transfers_.size() + n; }

  int ReadBlock(std::span<std::uint8_t> target) override {
    if (!Record(Kind::kRead, target.size())) return kInjectedError;
    const std::size_t left = content_.size() - std::min(position_, content_.size());
    const std::size_t count = std::min(left, target.size());
    std::copy_n(content_.begin() + static_cast<std::ptrdiff_t>(position_), count, target.begin());
    std::fill(target.begin() + static_cast<std::ptrdiff_t>(count), target.end(), 0);
    position_ += count;
    return 0;
  }

  int WriteBlock(std::span<const std::uint8_t> source) override {
    if (!Record(Kind::kWrite, source.size())) return kInjectedError;
    if (content_.size() < position_ + source.size()) content_.resize(position_ + source.size());
    std::ranges::copy(source, content_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += source.size();
    return 0;
  }

  const std::vector<std::uint8_t>& Content() const { return content_; }
  const std::vector<Transfer>& Transfers() const { return transfers_; }
  std::size_t Position() const { return position_; }

 private:
  // False when this transfer is the one to fail.
  bool Record(Kind kind, std::size_t size) {
    const bool fail = transfers_.size() + 1 == fail_at_;
    transfers_.push_back({kind, position_, size, fail});
    return !fail;
  }

  std::vector<std::uint8_t> content_;
  std::vector<Transfer> transfers_;
  std::size_t position_ = 0;
  std::size_t fail_at_ = 0;
};
