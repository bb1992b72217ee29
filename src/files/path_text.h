#pragma once

#include <cstddef>
#include <string_view>

// A file name in fixed storage, so that the file work needs no heap. A name longer than any the
// system takes does not fit; Append then fails and the name is left as it was.
class PathText {
 public:
  static constexpr std::size_t kCapacity = 4096;

  constexpr PathText() = default;

  [[nodiscard]] bool Append(std::string_view text) {
    if (text.size() > kCapacity - length_) return false;
    for (const char c : text) bytes_[length_++] = c;
    bytes_[length_] = '\0';
    return true;
  }
  [[nodiscard]] bool Assign(std::string_view text) {
    Clear();
    return Append(text);
  }
  void Clear() {
    length_ = 0;
    bytes_[0] = '\0';
  }
  // Keeps the first `length` bytes.
  void Truncate(std::size_t length) {
    if (length >= length_) return;
    length_ = length;
    bytes_[length_] = '\0';
  }

  const char* c_str() const { return bytes_; }
  std::string_view view() const { return {bytes_, length_}; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }

 private:
  // The length first: a short name then touches one page of its storage, not two.
  std::size_t length_ = 0;
  char bytes_[kCapacity + 1] = {};
};
