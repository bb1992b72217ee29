#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "directory/dir_layout.h"

using Bytes = std::vector<std::uint8_t>;

// A directory file as a user might have it: a patterned header and 200 entries in no order,
// every fifth one empty. Names are distinct and include lower-case letters and bytes above 127;
// all empty entries are alike, so the sorted result is one exact image. Cut to length.
Bytes UnsortedDirectory(std::size_t length = DIRECTORY_SIZE);

// What the rewrite must make of an image: exactly DIRECTORY_SIZE bytes, the header as it was
// (zero bytes for what the image lacks), the entries ordered by their name bytes as unsigned
// values with the empty ones last. Written apart from the program's sort, as its check.
Bytes SortedDirectory(const Bytes& image);
