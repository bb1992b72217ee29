#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "directory/dir_layout.h"
#include "model_directory_sort.h"

// A name from text, cut at 25 bytes or filled up on the right with fill.
inline ModelName NameOf(std::string_view text, std::uint8_t fill = ' ') {
  ModelName name;
  name.fill(fill);
  std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
  return name;
}

// Puts name into entry k and fills the other 49 bytes with a pattern unique to stamp, so that
// entries with equal names stay distinguishable and a torn exchange shows.
inline void PutEntry(DirEntry& entry, const ModelName& name, int stamp) {
  std::ranges::copy(name, entry.bytes.begin());
  entry.bytes[NAME_SIZE] = static_cast<std::uint8_t>(stamp & 0xFF);
  entry.bytes[NAME_SIZE + 1] = static_cast<std::uint8_t>(stamp >> 8);
  for (std::size_t b = NAME_SIZE + 2; b < ENTRY_SIZE; ++b) {
    entry.bytes[b] = static_cast<std::uint8_t>(stamp * 31 + static_cast<int>(b));
  }
}

inline int StampOf(const DirEntry& entry) {
  return entry.bytes[NAME_SIZE] | entry.bytes[NAME_SIZE + 1] << 8;
}
