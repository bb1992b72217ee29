#include "directory_images.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Steps through all 200 positions, since it shares no factor with 200.
constexpr std::size_t kScatter = 37;

Bytes EntryFor(std::size_t rank) {
  Bytes entry(ENTRY_SIZE, ' ');
  if (rank % 5 == 0) return entry;
  std::string name = (rank % 7 == 0 ? "entry " : "ENTRY ") + std::to_string(1000 + rank);
  if (rank % 11 == 0) name.insert(name.begin(), '\xC9');
  std::copy(name.begin(), name.end(), entry.begin());
  for (std::size_t b = NAME_SIZE; b < ENTRY_SIZE; ++b) {
    entry[b] = static_cast<std::uint8_t>(rank * 13 + b);
  }
  return entry;
}

}  // namespace

Bytes UnsortedDirectory(std::size_t length) {
  Bytes image;
  image.reserve(DIRECTORY_SIZE);
  for (std::size_t b = 0; b < HEADER_SIZE; ++b)
    image.push_back(static_cast<std::uint8_t>(b * 7 + 3));
  for (std::size_t k = 0; k < ENTRY_COUNT; ++k) {
    const Bytes entry = EntryFor(k * kScatter % ENTRY_COUNT);
    image.insert(image.end(), entry.begin(), entry.end());
  }
  image.resize(length, 0xEE);
  return image;
}

Bytes SortedDirectory(const Bytes& image) {
  Bytes padded = image;
  padded.resize(DIRECTORY_SIZE, 0);
  std::vector<Bytes> named;
  std::vector<Bytes> empty;
  for (std::size_t k = 0; k < ENTRY_COUNT; ++k) {
    const auto start = padded.begin() + static_cast<std::ptrdiff_t>(HEADER_SIZE + k * ENTRY_SIZE);
    Bytes entry(start, start + ENTRY_SIZE);
    (entry[0] == ' ' ? empty : named).push_back(std::move(entry));
  }
  const auto name_before = [](const Bytes& a, const Bytes& b) {
    return std::lexicographical_compare(a.begin(), a.begin() + NAME_SIZE, b.begin(),
                                        b.begin() + NAME_SIZE);
  };
  std::ranges::stable_sort(named, name_before);
  // Entries with equal names may end in either order; only alike ones give one exact image.
  const auto alike = [](const std::vector<Bytes>& entries, auto same_key) {
    for (std::size_t k = 1; k < entries.size(); ++k) {
      if (same_key(entries[k - 1], entries[k]) && entries[k - 1] != entries[k]) return false;
    }
    return true;
  };
  const auto same_name = [&](const Bytes& a, const Bytes& b) {
    return !name_before(a, b) && !name_before(b, a);
  };
  if (!alike(named, same_name) || !alike(empty, [](const Bytes&, const Bytes&) { return true; })) {
    throw std::logic_error("entries with equal names differ: the sorted image is not one");
  }
  Bytes sorted(padded.begin(), padded.begin() + HEADER_SIZE);
  for (const Bytes& entry : named) sorted.insert(sorted.end(), entry.begin(), entry.end());
  for (const Bytes& entry : empty) sorted.insert(sorted.end(), entry.begin(), entry.end());
  return sorted;
}
