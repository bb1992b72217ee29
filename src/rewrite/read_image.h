#pragma once

#include <cstddef>
#include <cstdint>

#include "directory/dir_layout.h"

// The directory file as this run read it: its length when opened and the bytes the sort is
// made from. Another program may save into the file itself (truncate, then write) at any
// instant; the file then keeps its name and its identity, and only its bytes tell.
struct ReadImage {
  std::uint64_t size_at_open = 0;
  // How many of `bytes` the file gave; a short file gives fewer.
  std::size_t length = 0;
  std::uint8_t bytes[DIRECTORY_SIZE] = {};
  // Room for a second look, one byte longer, so that a file that grew shows it.
  std::uint8_t again[DIRECTORY_SIZE + 1] = {};
};
