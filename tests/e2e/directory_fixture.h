#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace e2e {

// The file layout as the tests know it, stated here rather than taken from the program.
inline constexpr std::size_t kHeaderBytes = 250;
inline constexpr std::size_t kEntryBytes = 74;
inline constexpr std::size_t kNameBytes = 25;
inline constexpr std::size_t kEntries = 200;
inline constexpr std::size_t kDirectoryBytes = kHeaderBytes + kEntries * kEntryBytes;  // 15,050

// A header whose every byte differs from its neighbours, so a shifted copy shows.
std::string FixtureHeader();
// An entry named `name` (filled up with blanks), its other 49 bytes drawn from `seed`.
std::string NamedEntry(std::string_view name, unsigned seed);
// An empty entry (the name begins with a blank). All of them are alike, so their order among
// themselves cannot matter.
std::string EmptyEntry();

// A full directory file and what it must become once sorted.
struct DirectoryPair {
  std::string unsorted;
  std::string sorted;
};

// 185 named entries in a scrambled order and 15 empty ones scattered among them. The expected
// order is known by construction: the names are distinct and listed here in byte order.
DirectoryPair ScrambledDirectory();

}  // namespace e2e
