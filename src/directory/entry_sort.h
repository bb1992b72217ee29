#pragma once

#include <cstdint>
#include <span>

#include "directory/dir_layout.h"

// Orders two names by their 25 bytes as unsigned values, the first differing byte deciding:
// negative when a comes first, zero when equal, positive when b comes first.
int CompareEntryNames(std::span<const std::uint8_t, NAME_SIZE> a,
                      std::span<const std::uint8_t, NAME_SIZE> b);

// Puts entries lo to hi of the table into ascending name order, in place. Not stable: where
// entries with equal names (such as the marked empty ones) end up is part of the result and
// follows from the exact partition steps, so keep them as they are.
void SortEntries(DirectoryTable& table, int lo, int hi);
